// NMEA 0183 parser and encoder: turns the GPS receiver's byte stream into the
// decoded sentence records of NmeaData_t (GGA and RMC of any talker, GPGSV,
// GLGSV), and turns a decoded set back into GGA and RMC sentences for the
// drive log. One parser and one set of records serve the whole process; the
// GPS thread decodes, the drive-log thread encodes its own copy of a set.
//
// Input is taken strictly: a sentence is decoded only with both upper-case
// checksum digits right (or ended by CR without a checksum), '$' always
// starts a new sentence, a numeric field holds only a sign, digits and a
// fraction, and a time or date field only digits. Anything else drops the
// sentence, so no value that could not have been sent reaches the records.
#pragma once

#include <cstdio>

#include "core/global.h"

// The raw dump of the bytes parsed (save_gps2.txt), open while the GPS
// thread keeps it; written by NmeaDecode on the GPS thread only.
extern FILE* gps_dump_fp;

// Resets the parser and the records on its first call in the process only;
// later calls (another user binding NMEA) leave the running decoder alone.
// The argument is not used. Returns 0.
int NmeaInit(NmeaData_t* pB);
// Parses the last 960 bytes of one read. Returns 1 when a new RMC sentence
// completed a set: then every record that changed since the last hand-out is
// copied into *pGps (the others keep their older copy). Else 0.
int NmeaDecode(const unsigned char* pBuff, int size, NmeaData_t* pGps);
// Writes the GGA and then the RMC sentence of *pGps into pBuff (size bytes
// with the terminator). Returns the characters written; a sentence that has
// no data or would not fit is left out.
int NmeaEncode(char* pBuff, int size, const NmeaData_t* pGps);
// Remembers the speed unit (0 or 1); no conversion uses it. Returns 0.
int NmeaSetSpeedUnit(int unit);

// The byte state machine and the dispatch of a complete sentence.
void ProcessNMEA(unsigned char data);
// 1 when a sentence row decoded the sentence, else 0.
int ProcessCommand(const char* pCommand, const char* pData);
// Copies the records changed since the last hand-out. 1 when anything was copied.
int GetNmeaData(NmeaData_t* pGps);

// XOR of the characters between the last '$' and the '*' after it, looking
// at most size characters (at least the first); 0 without '$'.
unsigned char MakeNMEACheckSum(const char* pBuff, int size);

// Splits the data part (",f0,f1,...") into a table of nMaxField rows of
// nMaxFieldLen bytes; longer fields are cut. Returns the number of fields,
// -1 on bad arguments.
int GetFieldAll(const char* pData, char* pArrayField, int nMaxField, int nMaxFieldLen);
// Copies one field (up to ',', '*' or the end). 0, or -1 for an empty field.
int GetAField(const char* pData, char* pField, int nMaxFieldLen);

// Per sentence. A decoder returns 1 when it stored the sentence, 0 when the
// sentence was dropped (too few fields, out of range, malformed).
NGPGGA* ResetGPGGA(NGPGGA* p);
NGPGSV* ResetGPGSV(NGPGSV* p);
NGPRMC* ResetGPRMC(NGPRMC* p);
int DecodeGPGGA(const char* pData, NGPGGA* p);
int DecodeGPGSV(const char* pData, NGPGSV* p);
int DecodeGPRMC(const char* pData, NGPRMC* p);
int EncodeGPGGA(char* pBuff, int size, const NmeaData_t* p);
int EncodeGPRMC(char* pBuff, int size, const NmeaData_t* p);
// Append the satellite sentences after the text already in pBuff; return
// the length of the whole text. Nothing in the recorder calls them.
int EncodeGPGSV(char* pBuff, int size, const NmeaData_t* p);
int EncodeGLGSV(char* pBuff, int size, const NmeaData_t* p);

// Splits x into its integer part (*iptr, sign of x, within 32 bits) and its
// fraction (returned, sign of x). Nothing in the recorder calls it.
double d_modf(double x, double* iptr);

// Tests only: forgets the first NmeaInit, so the next one resets again.
void NmeaResetModule();

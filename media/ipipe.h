// The image pipe's set-up: the resizer (output 1 the capture frame, output 2
// the preview letterboxed into a DisplayWidth x DisplayHeight NV12 frame) and
// the previewer, both in continuous mode, with the optional tuning files of
// the card: "nf1.cfg" and "nf2.cfg" (noise filters 1 and 2) and "gamma.cfg"
// (gamma table). A missing or invalid tuning file never fails the set-up:
// its module keeps the driver's defaults.
//
// Tuning files are text lines of at most 255 characters, each recognised by
// the key it begins with:
//   nf*.cfg:   "en = %u", "spread_val = %u", "gr_sample_meth = %u",
//              "shft_val = %u", "apply_lsc_gain = %u", "edge_det_min_thr = %u",
//              "edge_det_max_thr = %u", "thr = %u, ... (8 values)",
//              "str = %u, ... (8 values)";
//   gamma.cfg: "bypass_r = %u", "bypass_g = %u", "bypass_b = %u",
//              "tbl_sel = %u", "tbl_size = %u", and every line beginning with
//              a number is the slope of the next table entry (at most 512);
//              an entry's offset is the sum of the slopes before it.
// Other lines are ignored. A file with a line too long, a key line whose
// values do not read as unsigned numbers (or too few of them), or a value
// too large for its field is refused as a whole.
#pragma once

#include <cstdio>

#include "board/ipipe.h"

// The previewer's descriptor while the capture thread holds it open (-1
// otherwise), for the AE/AWB thread's module requests.
extern int g_ipipe_fd;

// Opens and sets up the resizer; its descriptor or -1 (device closed).
int Resizer_continuous_config(int DisplayWidth, int DisplayHeight, int RszWidth, int RszHeight);
int Resizer_continuous_delete(int fd);  // 0 or -1
// Reads the tuning files, opens and sets up the previewer (with the Bayer
// colour pattern when setRgbColorPallet is non-zero, then every module);
// its descriptor or -1 (device closed).
int Previewer_continuous_config(int setRgbColorPallet);
int Previewer_continuous_delete(int fd);  // 0 or -1

// Noise filter `id` 3 ("nf1.cfg") or 4 ("nf2.cfg"). 0, or -1 with a record
// that fails validation (en 255) when the file is missing or refused.
int ReadNoiseFilterCfg(prev_nf* pNF, int id);
// "gamma.cfg" into the record and the three 512-entry tables (cleared
// first). 0, or -1 with a record that fails validation.
int ReadGammaCfg(prev_gamma* pGamma, ipipe_gamma_entry* table_r, ipipe_gamma_entry* table_b,
                 ipipe_gamma_entry* table_g);
// The same from an open file; `name` names it in the messages. The gamma
// parser returns the number of entries read, or -1.
int ParseNoiseFilterCfg(std::FILE* f, const char* name, prev_nf* pNF);
int ParseGammaCfg(std::FILE* f, const char* name, prev_gamma* pGamma, ipipe_gamma_entry* table_r,
                  ipipe_gamma_entry* table_b, ipipe_gamma_entry* table_g);

int validate_nf_params(const prev_nf* pNF);  // 0 valid, -1 invalid
int validate_gamma_entry(const ipipe_gamma_entry* table, int size);
int validate_gamma_params(const prev_gamma* pGamma);

#define TRACE_TAG "MAIN____"
#include "app/startup.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/clock.h"
#include "board/paths.h"
#include "board/shell.h"
#include "board/trace.h"
#include "board/watchdog.h"
#include "core/adckey.h"
#include "core/buzled.h"
#include "core/config.h"
#include "app/ctrl.h"
#include "core/global.h"
#include "core/orlin.h"
#include "core/rtctime.h"
#include "core/sdcard.h"
#include "app/timer.h"
#include "core/util.h"
#include "display/display_v4l2.h"
#include "display/dmacopy/dm365mm.h"
#include "display/osd.h"
#include "gxlib/gx.h"
#include "gxlib/layer.h"
#include "kit/ce.h"
#include "kit/cmem.h"
#include "media/audio.h"
#include "media/aewb.h"
#include "media/capdev.h"
#include "media/capture.h"
#include "media/codecmgr.h"
#include "media/speech.h"
#include "recording/drivelog.h"
#include "recording/overwrite.h"
#include "recording/recstream.h"
#include "recording/storagemgr.h"
#include "recording/writer.h"
#include "sensors/gps.h"
#include "sensors/gsnr.h"
#include "ui/delete_worker.h"
#include "ui/gui.h"
#include "ui/popup.h"

int g_LcdType = 0;  // nothing sets it: the LCD rotation stays 270°
PDisplay_v4l2_buf_t displaybuf = nullptr;
PDisplay_Handle_t hDisplay = nullptr;

namespace {

using ThreadFunction = void* (*)(void*);

// The worker threads in start order (THREAD_TYPE_CTRL .. THREAD_TYPE_CAPTURE).
// A thread whose module is not part of the program yet has no entry: it is
// not started, and the liveness check does not judge its counter.
constexpr ThreadFunction kThreadFunctions[THREAD_TYPE_CAPTURE + 1] = {
    ctrlThread,
    TimerThread,
    GpsThread,
    GSnrThread,
    speechEncThrFxn,
    logThread,
    overwriteThread,
    captureThread,
};

pthread_t ThreadId[NUM_THREAD_TYPE];
bool g_threadStarted[NUM_THREAD_TYPE];

constexpr CMEM_AllocParams kCmemParams = CMEM_HEAP_NONCACHED;
constexpr int32_t kAudioRingSize = 0x100000;
static_assert(AUDIO_RING_OFFSET % RING_BASE_ALIGN == 0, "the audio ring starts aligned");

bool g_noPowerCheck = false;
int g_cmemInit = -1;
int g_dm365mmInit = -1;

// The closing time-out: the second at which quit was first seen at 1.
bool g_closing = false;
time_t g_closingSec = 0;

void watchdogUpdate() {
    if (fd_wdt < 0) return;
    board::WatchdogKeepAlive(fd_wdt);
    DBG("watchdog update\n");
}

void watchdogLastUpdateAndClose() {
    if (fd_wdt < 0) return;
    watchdogUpdate();
    board::WatchdogClose(fd_wdt);
    fd_wdt = -1;
}

void openWatchdog() {
    fd_wdt = board::WatchdogOpen();
    if (fd_wdt < 0) {
        ERR("WDT(/dev/watchdog) device open fail\n");
        return;
    }
    board::WatchdogEnable(fd_wdt);
    board::WatchdogKeepAlive(fd_wdt);
    DBG("WDT WDIOC_KEEPALIVE first time\n");
}

// "reboot -f". On the board it does not come back; should it, the board is
// left to the watchdog: armed (opened again when it was closed) and never
// fed again, it resets the board while the process waits with it open.
[[noreturn]] void rebootBoard() {
    Shell("reboot -f");
    ERR("reboot -f came back: the watchdog resets the board\n");
    if (fd_wdt < 0 && (fd_wdt = board::WatchdogOpen()) >= 0) board::WatchdogEnable(fd_wdt);
    board::Reboot();
}

void showRecordPattern() {
    BuzzerLedCtrlEx(g_usrcfg.recMode == 2 ? BZ_LED_EVENT_PRE : BZ_LED_NORMAL_REC_ON);
}

void openBoardIo() {
    OpenBuzzer();
    if (Adc_Open(&adc, 0xFFFF, 0x15) != 0) {
        DBG("Failed to Adc_Open()\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
    if (OpenGpioHandle2(GPIO_NUM_KEY_RECORD, 0, 0) != 0) {
        DBG("failed OpenGpioHandle2(GPIO_NUM_KEY_RECORD)\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
    if (OpenGpioHandle2(GPIO_NUM_KEY_RESET, 0, 0) != 0) {
        DBG("failed OpenGpioHandle2(GPIO_NUM_KEY_RESET)\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
}

// A card that could not be prepared: load the settings of flash, count a
// format request where the card itself failed, signal, and reboot.
[[noreturn]] void failedStart(int result) {
    SetDefaultParameter(&g_usrcfg);
    ReadConfigFile(&g_usrcfg, 1);
    if (result == -1) {
        DBG("@@@@@@ failed format SD.......... REBOOT\n");
        AddFormatFlagCount();
        if (g_usrcfg.alarmOut2) {
            AlarmOut(1, 0);
            ws_sleep(2);
            AlarmOut(1, 1);
        }
        _umount(STORAGE_TYPE_SD);
    } else if (result == -2) {
        DBG("Failed InitRecorder()......... REBOOT & FORMAT SD\n");
        AddFormatFlagCount();
        _umount(STORAGE_TYPE_SD);
    } else if (result == -4 && g_usrcfg.beepErrorSec != -1) {
        DBG("Failed InitRecorder()......... BUZZER 5sec & REBOOT\n");
        BuzzerLedCtrlEx(BZ_LED_NO_SD);
        ws_sleep(5);
    } else {
        DBG("Failed InitRecorder()......... REBOOT\n");
        _umount(STORAGE_TYPE_SD);
    }
    watchdogLastUpdateAndClose();
    // Should the reboot come back, nothing prepared the card: the run must
    // not go on.
    rebootBoard();
}

}  // namespace

// The battery thresholds: the built-in values, or the nine numbers of the
// card file ad_user_value.txt ("word number" per line, in order). A line
// that does not parse keeps its own threshold; the lines after it still
// apply.
void ReadBatteryThresholds() {
    int* const fields[] = {&gbl.adBatRecStartWithDC, &gbl.adSCRecStartWithDC,
                           &gbl.adBatRecStartNoDC,   &gbl.adBatIcon3,
                           &gbl.adBatIcon2,          &gbl.adBatIcon1,
                           &gbl.adBatIcon0,          &gbl.adBatLow,
                           &gbl.adBatShutdown};
    static constexpr const char* kNames[] = {
        "adBatRecStartWithDC", "adSCRecStartWithDC", "adBatRecStartNoDC",
        "adBatIcon3",          "adBatIcon2",         "adBatIcon1",
        "adBatIcon0",          "adBatLow",           "adBatShutdown"};
    static constexpr int kDefaults[] = {945, 915, 885, 922, 898, 885, 873, 873, 863};
    for (size_t i = 0; i < std::size(kDefaults); ++i) *fields[i] = kDefaults[i];
    gblSetUIMode(UI_MODE_RECORD);

    FILE* f = std::fopen(BoardPath("/media/mmcblk0p1/ad_user_value.txt").c_str(), "r");
    if (!f) return;
    char* line = nullptr;
    size_t cap = 0;
    for (size_t i = 0; i < std::size(kDefaults) && getline(&line, &cap, f) >= 0; ++i) {
        char word[64];
        int value = 0;
        int end = 0;
        if (std::sscanf(line, "%63s %d %n", word, &value, &end) == 2 && line[end] == '\0')
            *fields[i] = value;
    }
    std::free(line);
    std::fclose(f);
    for (size_t i = 0; i < std::size(kDefaults); ++i)
        DBG("gbl.%s: %d\n", kNames[i], *fields[i]);
}

void ReadCardMarkers() {
    g_noPowerCheck = BoardFileExists("/media/mmcblk0p1/no_power_check");
    if (BoardFileExists("/media/mmcblk0p1/test_agc")) gblSetAGCTest(1);
}

void SetClockFromTimeFile() {
    time_t t = 0;
    if (ReadTimeConfigFile(&t) >= 0) {
        const timeval tv{t, 0};
        ws_settimeofday(&tv);
        for (int i = 0; i < 10; ++i) {
            if (rtc_settime(t) == 0) break;
            ws_msleep(100);
        }
    }
    const int offset = ReadTimeOffsetINI();
    gbl.timeOffset = offset == -1 ? 0 : offset;
}

void OpenCodecAndMemory() {
    setpriority(PRIO_PROCESS, 0, -20);  // fails without privilege on the host; harmless
    CERuntime_init();
    DBG("Codec Engine initialized\n");
    g_cmemInit = CMEM_init();
    if (g_cmemInit < 0) {
        ERR("failed to CMEM_init()\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
    g_dm365mmInit = DM365MM_init();
    if (g_dm365mmInit < 0) {
        ERR("failed to DM365MM_init()\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
    if (OpenCodecEngine() < 0) {
        ERR("failed to %pf()\n", reinterpret_cast<void*>(&OpenCodecEngine));
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
    g_CMEMBuffer = CMEM_alloc(CMEM_BLOCK_SIZE, &kCmemParams);
    if (!g_CMEMBuffer) {
        DBG("@@@ failed CMEM_alloc(g_CMEMBuffer)\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
        return;  // no ring is laid into a block that does not exist
    }
    g_aewb_prt = static_cast<uint8_t*>(g_CMEMBuffer);
    SetupSharedBuffer(&g_AudioBuffer, static_cast<uint8_t*>(g_CMEMBuffer) + AUDIO_RING_OFFSET,
                      kAudioRingSize, 2048, 31);
}

namespace {

// The microphone: 8 kHz mono, periods of 1600 frames, both gains 3.
void openSoundInput() {
    Sound_Attrs attrs = Sound_Attrs_MONO_DEFAULT;
    attrs.mode = Sound_Mode_INPUT;
    attrs.bufSize = 1600;
    attrs.leftGain = attrs.rightGain = 3;
    g_hSound_I = Sound_alsa_create(&attrs);
    if (!g_hSound_I) {
        ERR("Failed to create input speech device\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
}

void readAdcOnce() {
    gblClearADKeyInfo();
    int dc = 0, battery = 0, superCap = 0;
    if (adc.fd >= 0) Adc_Read(&adc, &dc, &battery, &superCap);
    gblSetAD(dc, battery, superCap);
    ws_msleep(100);
    watchdogUpdate();
}

}  // namespace

void StartThreads(ThreadCreateFn create) {
    for (int type = 0; type <= THREAD_TYPE_CAPTURE; ++type) {
        if (!kThreadFunctions[type]) continue;
        const int err = create(&ThreadId[type], nullptr, kThreadFunctions[type], nullptr);
        if (err != 0) {
            ERR("Failed to pthread_create()... %s thread, %d\n", GetThreadName(type), err);
            SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
            return;
        }
        g_threadStarted[type] = true;
        DBG("%s thread created\n", GetThreadName(type));
    }
}

namespace {

void joinThreads() {
    DBG("%s() Thread Clean up Start...\n", "main");
    for (int type = 0; type <= THREAD_TYPE_CAPTURE; ++type) {
        if (!g_threadStarted[type]) continue;
        DBG("wait %s thread join\n", GetThreadName(type));
        pthread_join(ThreadId[type], nullptr);
        g_threadStarted[type] = false;
    }
}

}  // namespace

void ReleaseAll() {
    // A deletion or format the menu's exit key left running still works on
    // the card and the shared state: it ends first (its removals stop at
    // shutdown, a format takes a few seconds). With the threads joined,
    // nothing starts another.
    WaitDeleteJob();
    _umount(STORAGE_TYPE_SD);
    CloseRecordBuffer();
    if (g_CMEMBuffer && CMEM_free(g_CMEMBuffer, &kCmemParams) < 0)
        ERR("failed to CMEM_free(g_CMEMBuffer)\n");
    g_CMEMBuffer = nullptr;
    g_aewb_prt = nullptr;
    pthread_mutex_destroy(&gblCfgMutex);
    pthread_mutex_destroy(&gbl.mutex);
    if (g_dm365mmInit >= 0) DM365MM_exit();
    g_dm365mmInit = -1;
    if (g_cmemInit >= 0) CMEM_exit();
    BuzzerLedCtrlEx(BZ_LED_PWROFF);
    Shell("sync");
    close_gui();  // the font, the screen surface and the OSD framebuffer
    if (g_hSound_I) {
        Sound_alsa_delete(g_hSound_I);
        g_hSound_I = nullptr;
    }
    CloseCodecEngine();
    watchdogLastUpdateAndClose();
    Mutex_Destroy();
}

namespace {

// The composite output, and the OSD window over the video: 720 x 480
// progressive, colour keying on with key 0, so every key-coloured OSD pixel
// shows the video. Results are not looked at: a failing OSD driver leaves
// the recorder running without an OSD.
void showOsdOverVideo() {
    SelectVideoOutput("COMPOSITE");
    const int fd = gx_fb_osd.fd;
    gx_FbEnableDisable(fd, 0);
    gx_FbZoom(fd, 1, 1);
    gx_SetFb(fd, 0, 0, 720, 480, 0);
    gx_FbEnableDisable(fd, 1);
    gx_SetTransparency(fd, 0);
}

}  // namespace

int InitFrameBuffer() {
    static const char* const kOsdDevice = "/dev/fb2";
    if (gx_init(1, kOsdDevice, 1) != 0) {
        ERR("failed to FbOpen(%s)\n", kOsdDevice);
        return 1;
    }
    init_gui(1);  // TV output
    showOsdOverVideo();
    return 0;
}

int ThreadInProgram(int type) {
    return type >= 0 && type <= THREAD_TYPE_CAPTURE && kThreadFunctions[type] != nullptr;
}

int InitRecorder() {
    if (!ISSDDevice()) {
        DBG("There is no SD....\n");
        return -4;
    }
    const int count = GetFormatFlagCount();
    DBG("format flag count = %d\n", count);
    if (ReadGpioValue(GPIO_NUM_KEY_RESET) == 0 || count > 2) {
        if (ResetSD_Rebuild() != 1) {
            DBG("Failed ResetSD_Rebuild()\n");
            return -1;
        }
        WriteFormatLog2Flash(count > 2 ? 1 : 0);
        gblClearKeyRst();
        ClearFormatFlagCount();
        gblClearFatalErrorCode();
    }
    int result = 0;
    if (_mount(STORAGE_TYPE_SD) != 0) {
        ERR("failed to mount(STORAGE_TYPE_SD)\n");
        result = -2;
    } else {
        const unsigned size = GetSDSizeK();
        DBG("SD Size = %d\n", int(size));
        if (size <= 3499999) {
            DBG("SD size error.\n");
            result = -4;
        } else if (CheckSDValidity() != 0) {
            DBG("##### failed CheckSDValidity()\n");
            result = -2;
        } else {
            result = ManageConfigFile();
            if (result == -2) DBG("Failed ManageConfigFile()\n");
        }
    }
    Mutex_Init();
    return result < 0 ? result : 0;
}

namespace {

void copyCardSettingsToFlash() {
    mkdir(BoardPath("/home/root/system").c_str(), 0744);
    Shell("cp -rf /media/mmcblk0p1/config/set.ini /home/root/system");
}

}  // namespace

int ManageConfigFile() {
    SetDefaultParameter(&g_usrcfg);
    UserConfig sdCfg, flashCfg;
    SetDefaultParameter(&sdCfg);
    SetDefaultParameter(&flashCfg);
    const bool onCard = ReadConfigFile(&sdCfg, 0) == 0;
    const bool inFlash = ReadConfigFile(&flashCfg, 1) == 0;
    if (onCard) {
        if (!inFlash) {
            DBG("@@@ SD Config: O, FLASH Config: X... Copy config SD -> FLASH\n");
            copyCardSettingsToFlash();
        } else if (CompareConfig(&sdCfg, &flashCfg) == 0) {
            DBG("@@@ SD Config: O, FLASH Config: O, and SAME... Do nothing\n");
        } else {
            DBG("@@@ SD Config: O, FLASH Config: O, but DIFFERENT... Copy config SD -> FLASH\n");
            copyCardSettingsToFlash();
        }
        g_usrcfg = sdCfg;
        return 0;
    }
    if (inFlash) {
        DBG("@@@ SD Config: X, FLASH Config: O... Copy config FLASH -> SD\n");
        Shell("cp -rf /home/root/system/set.ini /media/mmcblk0p1/config");
        g_usrcfg = flashCfg;
        return 0;
    }
    DBG("@@@ SD Config: X, FLASH Config: X... Factory default SD config\n");
    if (WriteConfigFile(&g_usrcfg) != 0) {
        DBG("Failed WriteConfigFile()\n");
        return -2;
    }
    copyCardSettingsToFlash();
    return 0;
}

namespace {

// The file sequence numbers continue from what the record folders hold.
void seedFileSequences() {
    const int64_t startMs = ws_mono_ms();
    struct Seq {
        int type;
        unsigned* field;
        const char* name;
    };
    const Seq seqs[] = {{FILE_TYPE_NORMAL, &gbl.file_seq_normal, "file_seq_normal"},
                        {FILE_TYPE_RECSW, &gbl.file_seq_recsw, "file_seq_recsw"},
                        {FILE_TYPE_GSNR, &gbl.file_seq_gsnr, "file_seq_gsnr"}};
    for (const Seq& s : seqs) {
        const int next = GetSeqNumber(s.type);
        // An unreadable folder (-1) starts at 1 too, never at a number the
        // writer refuses.
        if (next < 1) {
            DBG("file sequence error %s = %d\n", s.name, next);
            *s.field = 1;
        } else {
            *s.field = unsigned(next);
        }
    }
    DBG("file sequence numbers %u %u %u (%lld sec)\n", gbl.file_seq_normal, gbl.file_seq_recsw,
        gbl.file_seq_gsnr, static_cast<long long>((ws_mono_ms() - startMs) / 1000));
}

}  // namespace

void SetGlobalConfig(int) {
    gblClearAngleInfo();
    gblSetLanguage(1);
    gblSetGpsProtocol(2);
    gblSetRecordMode(144);
    gblSetRecordStatus(0xFFFF, 0x1000);
    gblClearBitSystemStatus(0xFFFF);
    gblSetEventCloseBit(0);
    gblSetEventWritingBit(0);
    gblSetNormalWritingBit(0);
    gblSetQuit(2);
    gblSetShutdown(0);
    gblSetOverwrite(0);
    seedFileSequences();
    g_display_on = 1;
    if (BoardFileExists("/media/mmcblk0p1/lens_test")) gblSetLensTestMode(1);
    if (BoardFileExists("/media/mmcblk0p1/no_ui")) gblSetHideUI(1);
    gblSetLogQuota(LogQuota(g_usrcfg.logSavingHour));
}

void CloseByShutdown() {
    gblSetRecordStatus(0x000F, 0);
    ws_msleep(100);
    gblClearBitSystemStatus(0xC000);
    ws_msleep(100);
    DBG("System shutdown ! (%04X)\n", unsigned(gblGetSystemStatus(-1)));
}

void CheckPowerRecovery() {
    DBG("CheckPowerRecovery()\n");
    for (;;) {
        ws_msleep(100);
        int dc = 0, battery = 0, superCap = 0;
        // Without the ADC the power cannot be watched: start again at once.
        if (adc.fd < 0 || Adc_Read(&adc, &dc, &battery, &superCap) != 0) dc = kAdcDcPresent + 1;
        if (dc > kAdcDcPresent) {
            DBG("Power recovered... REBOOT!!\n");
            rebootBoard();
        }
    }
}

int MainLoopPass() {
    if (gblGetQuit() == 1) {
        const time_t now = ws_time(nullptr);
        if (!g_closing) {
            g_closing = true;
            g_closingSec = now;
        }
        if (now > g_closingSec + 5) {
            DBG("@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ TIMEOUT quit_closing_time... over 5sec\n");
            gblSetQuit(0);
        }
    }
    if (gblGetQuit() != 0) return 0;
    gblSetShutdown(1);
    ws_msleep(100);
    CloseByShutdown();
    return 1;
}

void InstallCrashHandler() {
    void* frame;
    backtrace(&frame, 1);  // loads the unwinder now, not inside the handler
    signal(SIGSEGV, signal_sigsegv);
}

// Crash handler: only async-signal-safe calls, so a crash inside malloc or
// stdio still ends the process.
void signal_sigsegv(int) {
    void* frames[20];
    const int n = backtrace(frames, 20);
    char line[64] = "Obtained ";
    size_t len = std::strlen(line);
    char digits[12];
    int d = 0;
    for (unsigned v = unsigned(n); d == 0 || v > 0; v /= 10) digits[d++] = char('0' + v % 10);
    while (d > 0) line[len++] = digits[--d];
    const char tail[] = " stack frames.\n";
    std::memcpy(line + len, tail, sizeof tail);
    len += sizeof tail - 1;
    if (write(STDERR_FILENO, line, len) < 0) _exit(255);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    _exit(255);
}

void signalHandler(int signum) {
    std::printf("signalHandler: signum = %X\n", unsigned(signum));
    gblSetQuit(1);
}

namespace {
// The whitespace-separated words of /proc/cmdline, handed to fn until it
// returns true. -1 when the file cannot be read, else whether fn matched.
template <typename Fn>
int scanCmdline(Fn fn) {
    FILE* f = std::fopen(BoardPath("/proc/cmdline").c_str(), "r");
    if (!f) {
        DBG("File open error\n");
        return -1;
    }
    char word[256];
    int found = 0;
    while (std::fscanf(f, "%255s", word) == 1)
        if (fn(word)) found = 1;
    std::fclose(f);
    return found;
}
}  // namespace

int GetPowerOnCause() {
    const int r = scanCmdline([](const char* w) { return std::strcmp(w, "dc_in") == 0; });
    return r < 0 ? -1 : (r ? 0 : 1);
}

int GetLcdType() {
    return scanCmdline([](const char* w) {
        if (!std::strstr(w, "lcdtype")) return false;
        DBG("%s\n", w);
        return std::strstr(w, "lcdtype=1") != nullptr;
    });
}

int InitVideoBuffer() {
    displaybuf = Display_v4l2_alloc(736, 480, 3);
    hDisplay = Display_v4l2_create("/dev/video2", 736, 480, displaybuf);
    if (!hDisplay) {
        ERR("failed to Display_v4l2_create()\n");
        return -1;
    }
    return 0;
}

// The start-up order of the board. The on-screen interface takes its place
// in it together with its module.
int RecorderMain() {
    InitGlobalData();
    DBG("@@@@@@@@@@@@@@@@@@ WAYSCRIBE APPLICATION START!!!!!!!!!\n");
    InstallCrashHandler();
    openBoardIo();
    showRecordPattern();
    openWatchdog();
    const int init = InitRecorder();
    if (init < 0) failedStart(init);
    showRecordPattern();
    openSoundInput();
    ReadCardMarkers();
    ReadBatteryThresholds();
    aewb_flicker_mode(g_usrcfg.flickerless, g_usrcfg.resolution);
    SetGlobalConfig(0);
    SetClockFromTimeFile();
    gblSetPowerStatus(POWER_STATUS_EMPTY);
    pthread_mutex_init(&gbl.mutex, nullptr);
    pthread_mutex_init(&gblCfgMutex, nullptr);
    OpenCodecAndMemory();
    if (OpenRecordBuffer() < 0) {
        ERR("@@@ failed OpenSharedBuffer(AUDIO)\n");
        SET_ERROR(ERROR_CODE_SYSTEM_ERROR);
    }
    InitFrameBuffer();
    readAdcOnce();
    StartThreads();
    close_popup();
    DBG("WAYSCRIBE DRIVE RECORDER started.\n");

    while (!gblGetShutdown()) {
        LivenessTick(g_cnt_main);
        ws_msleep(50);
        if (MainLoopPass()) break;
    }

    joinThreads();
    ReleaseAll();
    if (!g_noPowerCheck) {
        if (gblGetUmount()) CheckResetPressed();
        if (gblGetReboot()) {
            DBG("@@@ DO REBOOT!!!!\n");
            rebootBoard();
        }
        CheckPowerRecovery();
    }
    CloseBuzzer();
    Adc_Close(&adc);
    CloseGpioHandle2(GPIO_NUM_KEY_RECORD);
    CloseGpioHandle2(GPIO_NUM_KEY_RESET);
    DBG("WAYSCRIBE APPLICATION END\n");
    return 0;
}

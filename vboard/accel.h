// The virtual board's accelerometer: the sample it measures at a virtual
// instant. The G-sensor device and the camera (every captured frame carries
// the sample taken with it) both read it here, so they always agree.
//
// The motion comes from the scenario's [gsensor] section (see
// vboard/scenario.h), in seconds from the scenario's start: at rest the
// board reads +1 g on the axis of its mounting (`mount`, default z); each
// `shock`, `braking` and `steering` entry adds its milli-g on its axis for
// its seconds; a `tilt` ramps its milli-g in over its seconds and then stays
// (the board leaning). A `csv` file of "second,x,y,z" lines replaces all of
// that: each line's values hold from its second until the next line (at rest
// before the first). A CSV that does not read (the launcher checked it with
// the scenario) is reported and replays nothing. `zero` spans read all-zero
// samples (a failed chip); `read_fail` spans fail the device's reads;
// `present = 0` leaves the board without /dev/gsensor. Values saturate at
// the sensor's 16-bit range.
#pragma once

#include <sys/time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/gsensor.h"
#include "vboard/scenario.h"

namespace vboard {

// The sample at virtual time t, in milli-g.
gsnr_sample_t AccelSampleAt(const timeval& t);

// The rows of a `csv` file: (second, sample), in time order.
using AccelCsv = std::vector<std::pair<double, gsnr_sample_t>>;
// Reads a `csv` file of "second,x,y,z" lines in milli-g (numbers; seconds 0
// or more; values saturate at the sensor's range). Blank lines, '#' comments
// and a first line that does not start with a digit (a header) are skipped;
// a first line that starts with a byte-order mark is refused. A file of at
// most kMaxInputFileBytes; false, with one line in *error naming the file
// and the line, when it cannot be read or a line does not parse.
bool ReadAccelCsv(const std::string& path, AccelCsv* rows, std::string* error);
// The same of a file's text already read from path.
bool ParseAccelCsv(const std::string& path, std::string_view text, AccelCsv* rows,
                   std::string* error);

class Accelerometer {
public:
    Accelerometer() = default;  // at rest, z up, no faults
    // From a scenario; the CSV, when the scenario names one, is read from
    // csvPath (the launcher's copy on the board).
    Accelerometer(const Scenario& sc, const std::string& csvPath);

    gsnr_sample_t sampleAt(double sec) const;  // sec: seconds from the scenario's start
    bool readFailsAt(double sec) const;

private:
    struct Motion {
        Scenario::AccelEvent e;
        bool stays;  // a tilt
    };
    int mountAxis_ = 2;
    int mountSign_ = 1;
    std::vector<Motion> motion_;
    AccelCsv csv_;
    std::vector<KeyPress> zero_, readFail_;
};

// The accelerometer of the board root in use: read from "/board.ini" (and
// the CSV copy "/vboard/accel.csv") on first use.
std::shared_ptr<const Accelerometer> CurrentAccelerometer();
// Reads the board root again (tests, after writing board.ini).
void ReloadAccelerometer();

// Seconds from the scenario's start of virtual wall time t, on the run's
// monotonic clock (so a change of the wall clock does not move the motion):
// the run starts at the scenario second WAYSCRIBE_SCENARIO_SECOND (0 when
// unset), which the launcher passes to each run.
double ScenarioSecond(const timeval& t);

// The launcher's part on a fresh board: writes the scenario's CSV, as it
// was read with the scenario, to "/vboard/accel.csv" and removes
// "/dev/gsensor" when the scenario says the board has none. False, with a
// message, when the CSV cannot be written.
bool PrepareAccelerometer(const std::filesystem::path& root, const Scenario& sc);

}  // namespace vboard

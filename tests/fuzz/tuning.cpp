// Feeds arbitrary bytes, as a tuning file of the card, to the noise-filter
// and gamma parsers and to the validation that decides whether the previewer
// gets them: no crash, no read of an unset value, no entry out of its table.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "media/ipipe.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The trace lines of every run would swamp the log.
    static std::vector<char*> args(*argv, *argv + *argc);
    static char quiet[] = "-close_fd_mask=3";
    args.push_back(quiet);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    std::FILE* f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "r");
    if (!f) return 0;
    prev_nf nf{};
    if (ParseNoiseFilterCfg(f, "nf1.cfg", &nf) == 0) validate_nf_params(&nf);

    std::rewind(f);
    prev_gamma gamma{};
    static ipipe_gamma_entry r[MAX_SIZE_GAMMA], b[MAX_SIZE_GAMMA], g[MAX_SIZE_GAMMA];
    const int entries = ParseGammaCfg(f, "gamma.cfg", &gamma, r, b, g);
    if (entries > MAX_SIZE_GAMMA) abort();
    validate_gamma_params(&gamma);
    std::fclose(f);
    return 0;
}

// The virtual board's mixer as libasound sees it: an external control
// plugin (type "wsmixer") that the board's ALSA configuration puts under
// "hw:0". Its controls are those of the board's codec that the recorder
// sets: the capture volume and the line-out and speaker playback volumes and
// switches, two channels each. Like the codec's registers they keep their
// values between opens; they live in a state file, one line per control
// ("Capture Volume=3 3"), which tests and the launcher can read.
//
//   ctl_type.wsmixer { lib "/path/libasound_module_wsboard.so" }
//   ctl.hw { ... type wsmixer state "/path/mixer" }
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Control {
    const char* name;
    int type;  // SND_CTL_ELEM_TYPE_INTEGER or _BOOLEAN
    long max;
};
constexpr Control kControls[] = {
    {"Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, 127},
    {"Line Out Playback Volume", SND_CTL_ELEM_TYPE_INTEGER, 127},
    {"Line Out Playback Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 1},
    {"Speaker Out Playback Volume", SND_CTL_ELEM_TYPE_INTEGER, 127},
    {"Speaker Out Playback Switch", SND_CTL_ELEM_TYPE_BOOLEAN, 1},
};
constexpr int kCount = int(std::size(kControls));
constexpr unsigned kChannels = 2;

struct Mixer {
    snd_ctl_ext_t ext{};
    std::string state;  // the state file
    long values[kCount][kChannels] = {};
};

Mixer* Of(snd_ctl_ext_t* ext) { return static_cast<Mixer*>(ext->private_data); }

void Load(Mixer* m) {
    std::ifstream in(m->state);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        for (int k = 0; k < kCount; ++k) {
            if (line.compare(0, eq, kControls[k].name) != 0) continue;
            std::istringstream vs(line.substr(eq + 1));
            for (long& v : m->values[k]) vs >> v;
        }
    }
}

// Rewritten whole through a rename, so a reader never sees half a file.
void Save(const Mixer* m) {
    const std::string tmp = m->state + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (int k = 0; k < kCount; ++k)
            out << kControls[k].name << '=' << m->values[k][0] << ' ' << m->values[k][1] << '\n';
    }
    std::rename(tmp.c_str(), m->state.c_str());
}

void MixerClose(snd_ctl_ext_t* ext) { delete Of(ext); }

int MixerCount(snd_ctl_ext_t*) { return kCount; }

int MixerList(snd_ctl_ext_t*, unsigned offset, snd_ctl_elem_id_t* id) {
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    if (offset < unsigned(kCount)) snd_ctl_elem_id_set_name(id, kControls[offset].name);
    return 0;
}

snd_ctl_ext_key_t MixerFind(snd_ctl_ext_t*, const snd_ctl_elem_id_t* id) {
    const char* name = snd_ctl_elem_id_get_name(id);
    for (int k = 0; k < kCount; ++k)
        if (std::strcmp(name, kControls[k].name) == 0) return snd_ctl_ext_key_t(k);
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

int MixerAttribute(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int* type, unsigned* acc,
                   unsigned* count) {
    *type = kControls[key].type;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = kChannels;
    return 0;
}

int MixerIntegerInfo(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep) {
    *imin = 0;
    *imax = kControls[key].max;
    *istep = 1;
    return 0;
}

int MixerRead(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    for (unsigned c = 0; c < kChannels; ++c) value[c] = Of(ext)->values[key][c];
    return 0;
}

int MixerWrite(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value) {
    Mixer* m = Of(ext);
    bool changed = false;
    for (unsigned c = 0; c < kChannels; ++c) {
        if (value[c] < 0 || value[c] > kControls[key].max) return -EINVAL;
        changed = changed || m->values[key][c] != value[c];
        m->values[key][c] = value[c];
    }
    if (changed) Save(m);
    return changed ? 1 : 0;
}

int MixerReadEvent(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned*) { return -EAGAIN; }

const snd_ctl_ext_callback_t kCallbacks = [] {
    snd_ctl_ext_callback_t c{};
    c.close = MixerClose;
    c.elem_count = MixerCount;
    c.elem_list = MixerList;
    c.find_elem = MixerFind;
    c.get_attribute = MixerAttribute;
    c.get_integer_info = MixerIntegerInfo;
    c.read_integer = MixerRead;
    c.write_integer = MixerWrite;
    c.read_event = MixerReadEvent;
    return c;
}();

}  // namespace

extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(wsmixer) {
    (void)root;
    std::string state;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!std::strcmp(id, "comment") || !std::strcmp(id, "type") || !std::strcmp(id, "hint"))
            continue;
        const char* s = nullptr;
        if (!std::strcmp(id, "state") && snd_config_get_string(n, &s) >= 0) {
            state = s;
            continue;
        }
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (state.empty()) {
        SNDERR("no state file given");
        return -EINVAL;
    }
    auto* m = new Mixer;
    m->state = state;
    Load(m);
    m->ext.version = SND_CTL_EXT_VERSION;
    m->ext.card_idx = 0;
    std::strncpy(m->ext.id, "Wayscribe", sizeof m->ext.id - 1);
    std::strncpy(m->ext.driver, "wsmixer", sizeof m->ext.driver - 1);
    std::strncpy(m->ext.name, "Wayscribe virtual codec", sizeof m->ext.name - 1);
    std::strncpy(m->ext.longname, "Wayscribe virtual board codec", sizeof m->ext.longname - 1);
    std::strncpy(m->ext.mixername, "Wayscribe virtual codec", sizeof m->ext.mixername - 1);
    m->ext.poll_fd = -1;
    m->ext.callback = &kCallbacks;
    m->ext.private_data = m;
    const int err = snd_ctl_ext_create(&m->ext, name, mode);
    if (err < 0) {
        delete m;
        return err;
    }
    *handlep = m->ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(wsmixer)

}  // extern "C"

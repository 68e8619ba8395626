#pragma once
// A private working folder for a fuzz target and a plain file write for the input of each
// run. The folder is the working folder only while a run lasts (InFolder), since libFuzzer
// reads and writes its corpus and dictionary by the paths it was given.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace zarvex::fuzz {

inline void writeFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

// The handles of the private folder and of the folder the fuzzer started in.
struct Folders {
    int privateFd = -1;
    int startFd = -1;
    std::string path;
};
inline Folders& folders() {
    static Folders f;
    return f;
}

// Makes a folder under /tmp once; at exit the files named in `names` and the folder go.
template <std::size_t N> void makePrivateFolder(const char* prefix, const char* const (&names)[N]) {
    static const char* const* files = names;
    Folders& f = folders();
    f.path = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!::mkdtemp(f.path.data()))
        std::abort();
    f.privateFd = ::open(f.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    f.startFd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.privateFd < 0 || f.startFd < 0)
        std::abort();
    std::atexit([] {
        for (std::size_t i = 0; i < N; ++i)
            ::unlinkat(folders().privateFd, files[i], 0);
        ::rmdir(folders().path.c_str());
    });
}

// The private folder is the working folder while this lives.
class InFolder {
public:
    InFolder() {
        if (::fchdir(folders().privateFd) != 0)
            std::abort();
    }
    ~InFolder() {
        if (::fchdir(folders().startFd) != 0)
            std::abort();
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
};

} // namespace zarvex::fuzz

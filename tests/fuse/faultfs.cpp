// vorn_faultfs: a read-only FUSE file system of synthetic files with faults, for the
// end-to-end tests.
//
//   vorn_faultfs [--file LAYOUT]... [FUSE options] MOUNTPOINT
//
// LAYOUT is NAME,size=N[,end=N][,eio=N][,delay=N][,time=N][,text=TEXT] (numbers decimal or 0x hex;
// text= comes last and takes the rest of LAYOUT). Byte i of a file is i % 251, or byte i of TEXT when text
// is given (zero past its end; the size defaults to TEXT's length). Reads find the end of
// the file at `end` (by default the stated size; it may lie before or past it), and fail
// with EIO at and after `eio`; a read that straddles `eio` returns the bytes before it, as
// a device does at a bad sector. Each read of a file with `delay` first sleeps that many
// microseconds, as a slow device would. `time` is the file's modification and change time, in
// seconds since 1970 (by default a fixed time long past).
// Every file is opened with direct_io, so each read reaches this process rather than being
// served from the page cache.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr uint64_t NONE = UINT64_MAX;
constexpr int PATTERN_PERIOD = 251;
// A file's modification and change time unless given: fixed, so that the file never looks
// changed, and long past.
constexpr uint64_t FILE_TIME = 1000000000;

struct fault_file {
    std::string name;
    uint64_t size = NONE;
    uint64_t data_end = NONE;  // reads return end of file from here on; NONE: at `size`
    uint64_t eio_at = NONE;    // reads fail with EIO from here on
    uint64_t delay_us = 0;     // each read sleeps this long first
    uint64_t time = FILE_TIME;  // its modification and change time
    bool has_text = false;
    std::string text;
};

std::vector<fault_file> files;

// Bytes j % 251 over many periods: a read of any length is a few copies out of it.
unsigned char pattern_bytes[PATTERN_PERIOD * 1024];

bool parse_number(const std::string& text, uint64_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *value = n;
    return true;
}

bool parse_file_layout(const std::string& layout, fault_file* file) {
    size_t pos = layout.find(',');
    file->name = layout.substr(0, pos);
    if (file->name.empty() || file->name.find('/') != std::string::npos) return false;
    while (pos != std::string::npos) {
        size_t start = pos + 1;
        if (layout.compare(start, 5, "text=") == 0) {
            file->has_text = true;
            file->text = layout.substr(start + 5);
            break;
        }
        pos = layout.find(',', start);
        std::string field = layout.substr(start, pos == std::string::npos ? pos : pos - start);
        size_t eq = field.find('=');
        if (eq == std::string::npos) return false;
        std::string key = field.substr(0, eq);
        uint64_t* target = key == "size" ? &file->size
                           : key == "end" ? &file->data_end
                           : key == "eio" ? &file->eio_at
                           : key == "delay" ? &file->delay_us
                           : key == "time" ? &file->time
                                          : nullptr;
        if (target == nullptr || !parse_number(field.substr(eq + 1), target)) return false;
    }
    if (file->size == NONE) {
        if (!file->has_text) return false;
        file->size = file->text.size();
    }
    return true;
}

const fault_file* find_file(const char* path) {
    if (path[0] != '/') return nullptr;
    for (const auto& file : files)
        if (file.name == path + 1) return &file;
    return nullptr;
}

void fill_content(const fault_file& file, char* buf, size_t len, uint64_t off) {
    if (file.has_text) {
        for (size_t i = 0; i < len; i++) {
            uint64_t at = off + i;
            buf[i] = at < file.text.size() ? file.text[at] : '\0';
        }
        return;
    }
    size_t done = 0;
    while (done < len) {
        size_t start = static_cast<size_t>((off + done) % PATTERN_PERIOD);
        size_t n = std::min(len - done, sizeof pattern_bytes - start);
        std::memcpy(buf + done, pattern_bytes + start, n);
        done += n;
    }
}

int fs_getattr(const char* path, struct stat* st, struct fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    st->st_mtim.tv_sec = static_cast<time_t>(FILE_TIME);
    st->st_ctim.tv_sec = static_cast<time_t>(FILE_TIME);
    st->st_atim.tv_sec = static_cast<time_t>(FILE_TIME);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    const fault_file* file = find_file(path);
    if (file == nullptr) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(file->size);
    st->st_blocks = static_cast<blkcnt_t>((file->size + 511) / 512);
    st->st_mtim.tv_sec = static_cast<time_t>(file->time);
    st->st_ctim.tv_sec = static_cast<time_t>(file->time);
    return 0;
}

int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    const auto flags = static_cast<fuse_fill_dir_flags>(0);
    fill(buf, ".", nullptr, 0, flags);
    fill(buf, "..", nullptr, 0, flags);
    for (const auto& file : files) fill(buf, file.name.c_str(), nullptr, 0, flags);
    return 0;
}

int fs_open(const char* path, struct fuse_file_info* fi) {
    if (find_file(path) == nullptr) return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

int fs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info*) {
    const fault_file* file = find_file(path);
    if (file == nullptr) return -ENOENT;
    if (file->delay_us != 0) std::this_thread::sleep_for(std::chrono::microseconds(file->delay_us));
    const auto off = static_cast<uint64_t>(offset);
    if (off >= file->eio_at) return -EIO;
    uint64_t limit = std::min(file->data_end == NONE ? file->size : file->data_end, file->eio_at);
    if (off >= limit) return 0;
    size_t len = static_cast<size_t>(std::min<uint64_t>(size, limit - off));
    fill_content(*file, buf, len, off);
    return static_cast<int>(len);
}

}  // namespace

int main(int argc, char** argv) {
    for (size_t j = 0; j < sizeof pattern_bytes; j++)
        pattern_bytes[j] = static_cast<unsigned char>(j % PATTERN_PERIOD);

    std::vector<char*> fuse_args{argv[0]};
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--file") != 0) {
            fuse_args.push_back(argv[i]);
            continue;
        }
        fault_file file;
        if (i + 1 >= argc || !parse_file_layout(argv[i + 1], &file)) {
            std::fprintf(stderr, "vorn_faultfs: bad --file %s\n", i + 1 < argc ? argv[i + 1] : "");
            return 2;
        }
        files.push_back(file);
        i++;
    }

    struct fuse_operations ops;
    std::memset(&ops, 0, sizeof ops);
    ops.getattr = fs_getattr;
    ops.readdir = fs_readdir;
    ops.open = fs_open;
    ops.read = fs_read;
    fuse_args.push_back(nullptr);
    return fuse_main(static_cast<int>(fuse_args.size() - 1), fuse_args.data(), &ops, nullptr);
}

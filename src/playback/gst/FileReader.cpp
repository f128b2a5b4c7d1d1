#include "playback/gst/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

FileReader::FileReader(const std::string& path) {
    // O_NONBLOCK: the open of a FIFO would wait for a writer, and the type is known only once
    // it is open (a check of the path before could be raced). On a regular file the flag changes
    // nothing (its reads never wait for data that is not there), so it stays set.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = uint64_t(st.st_size);
}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

void FileReader::ReadScattered(bool scattered) {
    readAhead_ = scattered ? ProbeBlock : WalkBlock;
    ::posix_fadvise(fd_, 0, 0, scattered ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
}

const unsigned char* FileReader::At(uint64_t pos, size_t n) {
    if (failed_ || fd_ < 0 || pos > size_ || n > size_ - pos) return nullptr;
    if (Holds(pos, n)) return buffer_.data() + (pos - bufferPos_);
    return Load(pos, size_t(std::min<uint64_t>(std::max(n, readAhead_), size_ - pos)));
}

const unsigned char* FileReader::Before(uint64_t end, size_t n) {
    if (failed_ || fd_ < 0 || end > size_ || n > end) return nullptr;
    const uint64_t pos = end - n;
    if (Holds(pos, n)) return buffer_.data() + (pos - bufferPos_);
    const size_t length = size_t(std::min<uint64_t>(std::max(n, readAhead_), end));
    const unsigned char* block = Load(end - length, length);
    return block ? block + (length - n) : nullptr;
}

const unsigned char* FileReader::Load(uint64_t from, size_t length) {
    if (buffer_.size() < length) buffer_.resize(length);
    bufferLength_ = 0;
    for (size_t got = 0; got < length;) {
        const ssize_t count = ::pread(fd_, buffer_.data() + got, length - got, off_t(from + got));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return Fail();
        got += size_t(count);
    }
    bufferPos_ = from;
    bufferLength_ = length;
    return buffer_.data();
}

uint64_t FileReader::FindSync(uint64_t pos, uint64_t end) {
    while (pos < end) {
        if (pos < dataFrom_ || pos >= dataTo_) {
            if (!FindData(pos, end)) return end;
            pos = std::max(pos, dataFrom_);
            continue;
        }
        // What is read already is searched first: a search that starts again a byte on (after
        // a false sync) must not read its block again.
        const uint64_t inBuffer = Holds(pos, 1) ? bufferPos_ + bufferLength_ - pos : WalkBlock;
        const size_t span = size_t(std::min({inBuffer, dataTo_ - pos, end - pos}));
        const unsigned char* block = At(pos, span);
        if (!block) return end;
        if (const void* hit = std::memchr(block, 0xFF, span))
            return pos + uint64_t(static_cast<const unsigned char*>(hit) - block);
        pos += span;
    }
    return end;
}

std::nullptr_t FileReader::Fail() {
    failed_ = true;
    bufferLength_ = 0;
    return nullptr;
}

bool FileReader::FindData(uint64_t pos, uint64_t end) {
    const off_t data = ::lseek(fd_, off_t(pos), SEEK_DATA);
    if (data < 0) {
        if (errno != ENXIO) {  // no hole support here: all of it is data
            dataFrom_ = pos;
            dataTo_ = end;
            return true;
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || uint64_t(st.st_size) < size_) Fail();
        return false;
    }
    if (uint64_t(data) >= end) return false;
    const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
    dataFrom_ = uint64_t(data);
    dataTo_ = hole < 0 ? end : std::max<uint64_t>(uint64_t(hole), dataFrom_ + 1);
    return true;
}

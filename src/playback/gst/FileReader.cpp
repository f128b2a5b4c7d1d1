#include "playback/gst/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

FileReader::FileReader(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    readAhead_ = scattered ? kProbeBlock : kWalkBlock;
    ::posix_fadvise(fd_, 0, 0, scattered ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
}

const unsigned char* FileReader::At(uint64_t pos, size_t n) {
    if (failed_ || fd_ < 0 || pos > size_ || n > size_ - pos) return nullptr;
    if (pos >= bufferPos_ && pos + n <= bufferPos_ + bufferLength_)
        return buffer_.data() + (pos - bufferPos_);
    const size_t wanted = size_t(std::min<uint64_t>(std::max(n, readAhead_), size_ - pos));
    if (buffer_.size() < wanted) buffer_.resize(wanted);
    bufferLength_ = 0;
    for (size_t got = 0; got < wanted;) {
        const ssize_t count = ::pread(fd_, buffer_.data() + got, wanted - got, off_t(pos + got));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return Fail();
        got += size_t(count);
    }
    bufferPos_ = pos;
    bufferLength_ = wanted;
    return buffer_.data();
}

uint64_t FileReader::FindSync(uint64_t pos, uint64_t end) {
    while (pos < end) {
        if (pos < dataFrom_ || pos >= dataTo_) {
            if (!FindData(pos, end)) return end;
            pos = std::max(pos, dataFrom_);
            continue;
        }
        const size_t span = size_t(std::min({uint64_t(kWalkBlock), dataTo_ - pos, end - pos}));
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

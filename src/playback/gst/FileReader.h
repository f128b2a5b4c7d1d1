#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A regular file read through pread into one buffer, for the length readers. No mapping: a file
// that shrinks or fails to read while it is read ends the reading (Failed), where a mapping
// would end the process with SIGBUS. No streams either: the C++ stream library sets up its
// locales at the first use, about 300 KB of code kept in memory for the whole run.
class FileReader {
  public:
    // Blocks read at scattered places (the tags, sampled frames, a WAV's header) and straight
    // through.
    static constexpr size_t ProbeBlock = 8 * 1024;
    static constexpr size_t WalkBlock = 256 * 1024;

    // Opens `path` without waiting; Opened() is false when it cannot be opened or is not a
    // regular file (a FIFO is refused, not waited on for a writer).
    explicit FileReader(const std::string& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool Opened() const { return fd_ >= 0; }
    // The size when it was opened.
    uint64_t Size() const { return size_; }
    bool Failed() const { return failed_; }
    // Small reads at scattered places or large ones straight through; the kernel is told, so
    // that a scattered read does not pull in more from a cold disk.
    void ReadScattered(bool scattered);

    // The bytes [pos, pos + n), or nullptr when they lie beyond the end or cannot be read. The
    // block read goes on past them, for the reads that follow.
    const unsigned char* At(uint64_t pos, size_t n);
    // The n bytes that end at `end`, as At(end - n, n), but the block read ends there too: a walk
    // back from the end reads each byte once.
    const unsigned char* Before(uint64_t end, size_t n);

    // The first 0xFF byte (an MPEG frame's first) in [pos, end), read a block at a time,
    // stepping over holes of a sparse file without reading them; `end` when there is none.
    uint64_t FindSync(uint64_t pos, uint64_t end);

  private:
    std::nullptr_t Fail();
    // Reads [from, from + length) into the buffer; nullptr when it cannot be read.
    const unsigned char* Load(uint64_t from, size_t length);
    bool Holds(uint64_t pos, size_t n) const {
        return pos >= bufferPos_ && pos + n <= bufferPos_ + bufferLength_;
    }
    // Sets [dataFrom_, dataTo_) to the stretch of data at or after pos; false when only holes
    // follow (or the file has shrunk).
    bool FindData(uint64_t pos, uint64_t end);

    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<unsigned char> buffer_;
    uint64_t bufferPos_ = 0;
    size_t bufferLength_ = 0;
    size_t readAhead_ = ProbeBlock;
    bool failed_ = false;
    uint64_t dataFrom_ = 0, dataTo_ = 0;
};

// Files as the operating system keeps them: opening, reading and writing
// whole, where a file stands, what it is and what identifies it, and the
// few changes of a name the program makes. Calls report a failure as the
// POSIX calls do, by -1 (or false, or nothing) with the reason in errno; the
// Windows side gives errno the value nearest to the system's own error.
// Names are UTF-8 on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace dorvask::platform {

// The standard streams' descriptors.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// The longest name one folder entry may have, in bytes on POSIX systems
// (and in UTF-16 units on Windows, where 255 bytes of UTF-8 always fit).
inline constexpr std::size_t kLongestName = 255;

enum class FileType : std::uint8_t { regular, folder, link, character_device, block_device, fifo, socket, other };

// What tells one file from another whatever name, link or hard link it is
// reached by: device and inode on POSIX systems, the volume's serial number
// and the file's 128-bit identifier (ReFS needs all of it; NTFS and FAT
// give a 64-bit file index) on Windows.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::uint64_t index_high = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileStatus {
  FileType type = FileType::other;
  std::uint64_t size = 0;
  FileId id;
  // What a replacement takes over from the file it replaces, where the
  // system has them: owner, group and permission bits.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;
  // When the contents last changed, in nanoseconds since 1970, where the
  // system tells it: --update compares inputs and outputs by it.
  std::optional<std::int64_t> modified_ns;
};

// The file a name leads to, following links; nothing (errno set) where
// there is none or it cannot be looked at.
std::optional<FileStatus> file_status(const std::string& path);
// The name itself: a symbolic link is reported as one (FileType::link).
std::optional<FileStatus> link_status(const std::string& path);
std::optional<FileStatus> file_status(int fd);

// Opens a file for reading, in binary. `without_waiting`: should the name
// be a FIFO, the open does not wait for a writer (reads then do not wait
// either until wait_for_reads()). Returns the descriptor, or -1.
int open_for_reading(const std::string& path, bool without_waiting = false);
void wait_for_reads(int fd);
// The same as a C stream, for readers that take one; nullptr (errno set)
// where it cannot be opened.
std::FILE* open_stream_for_reading(const std::string& path);

enum class WriteOpen : std::uint8_t { existing, create };
// Opens a file for writing, in binary, cut to nothing; with `create`, made
// (permissions 0666 less the umask) where it does not exist.
int open_for_writing(const std::string& path, WriteOpen how);

// Closes a descriptor: 0, or -1 where the close reports an error (some file
// systems report a full disk only then). An interrupted close has closed.
int close_file(int fd);

// Reads until `count` bytes are in, the input ends or a read fails; returns
// the count read, with errno from a failed read in `error` (else 0).
std::size_t read_fully(int fd, std::uint8_t* bytes, std::size_t count, int& error);
// Writes every byte, or returns false with the reason in `error` (EIO for a
// write that took nothing).
bool write_fully(int fd, std::span<const std::uint8_t> bytes, int& error);

// The descriptor's position; moving it to `offset` from the start, or by
// `offset` from where it stands. False or nothing where it cannot move (a
// pipe).
std::optional<std::uint64_t> file_position(int fd);
bool seek_to(int fd, std::uint64_t offset);
bool seek_by(int fd, std::uint64_t offset);

// Whether the user may write the file (by its real rights, not a check of
// the permission bits alone): 0, or the errno opening it would give.
int write_access(const std::string& path);

// Removes a name; 0 or -1.
int remove_file(const std::string& path);
// Makes one folder (0777 less the umask); 0 or -1.
int make_folder(const std::string& path);

// The file a symbolic link leads to, which opening the link for writing
// would write: for a dangling link, the missing file at its end. Nothing,
// with the error in `error`, as that open fails (a loop of links, say).
std::optional<std::string> link_destination(const std::string& link, int& error);

// Whether a write's error says the disk, the user's quota or the file-size
// limit is full, so that every write after would fail the same way.
bool leaves_no_room(int error);

// This process's number, for names no other process picks.
unsigned long process_id();

}  // namespace dorvask::platform

// An in-memory file system for tests, that can be told to fail.
#include "testsupport/fake_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/failure.h"
#include "platform/file_name.h"

namespace vormakel::testsupport {

namespace {

using platform::Access;
using platform::FileError;

// The key of a name: separators as '/', no "./" in front, letters a to z
// in capitals.
std::string Key(std::string_view name) {
  std::string key;
  // Separators are converted before the prefix is looked for, so ".\dir\a.txt" becomes
  // "./DIR/A.TXT" and then loses its "./" as well.
  for (const char c : name) key += c == '\\' ? '/' : platform::AsciiUpper(c);
  while (key.rfind("./", 0) == 0) key.erase(0, 2);
  return key;
}

// True when the `size` bytes are all zero.
bool IsAllZeros(const char* bytes, std::size_t size) {
  // Compares a block at a time: 10000 bytes take rounds of 4096, 4096 and 1808. A size of zero
  // counts as all zeros.
  static constexpr char kZeros[4096] = {};
  while (size != 0) {
    const std::size_t part = std::min(size, sizeof kZeros);
    if (std::memcmp(bytes, kZeros, part) != 0) return false;
    bytes += part;
    size -= part;
  }
  return true;
}

// The full path names of the fake: its keys with a slash in front.
std::string KeyOfFullPath(std::string_view full_path) {
  // Undoes the slash that ResolveHostName puts in front. The path must hold at least that slash,
  // as substr(1) throws on an empty view.
  return std::string(full_path.substr(1));
}

}  // namespace

namespace {
void (*handles_left_open_report)(const std::string& what) = nullptr;
}  // namespace

FakeFileSystem::FakeFileSystem() { Add("NUL", Kind::kNullDevice); }

FakeFileSystem::~FakeFileSystem() {
  if (handles_.empty()) return;
  std::string what = std::to_string(handles_.size()) +
                     " handles of the fake file system left open:";
  for (const auto& [handle, open] : handles_) {
    for (const auto& [name, entry] : entries_) {
      if (entry == open.entry) what += " " + name;
    }
  }
  if (handles_left_open_report == nullptr) {
    base::CheckInvariant(false, what.c_str());
  }
  handles_left_open_report(what);
}

void FakeFileSystem::ReportHandlesLeftOpen(
    void (*report)(const std::string& what)) {
  handles_left_open_report = report;
}

FakeFileSystem::Entry& FakeFileSystem::Add(std::string_view name, Kind kind,
                                           std::string bytes) {
  auto entry = std::make_shared<Entry>();
  entry->kind = kind;
  entry->bytes = std::move(bytes);
  // Replacing a name gives it a new serial, and so a new identity.
  entry->serial = next_serial_++;
  // An entry replaced here lives on while a handle or another name shares it.
  entries_[Key(name)] = entry;
  return *entry;
}

void FakeFileSystem::Remove(std::string_view name) {
  // Takes away the name alone: open handles share the Entry and can go on using it.
  entries_.erase(Key(name));
}

void FakeFileSystem::AddLink(std::string_view name, std::string_view existing) {
  // Both names share one Entry, with its bytes, settings and serial. `existing` must be there, or
  // at() throws; a symbolic link under that name is shared itself, not followed.
  entries_[Key(name)] = entries_.at(Key(existing));
}

FakeFileSystem::Entry& FakeFileSystem::AddSymlink(std::string_view name,
                                                  std::string_view target) {
  Entry& link = Add(name, Kind::kSymlink);
  // Stored as a key because Follow looks it up as it stands: the target counts from the root of
  // the volume, not from the link's directory.
  link.target = Key(target);
  return link;
}

void FakeFileSystem::SetStandardOutput(std::string_view name) {
  // Holds the entry, not the name, so removing or replacing the name later leaves this identity as
  // it was.
  standard_output_ = entries_.at(Key(name));
}

FileError FakeFileSystem::Follow(const std::string& key,
                                 std::shared_ptr<Entry>* out) {
  std::string name = key;
  // As the host's system, which gives up after 40 links.
  for (int hops = 0; hops <= 40; ++hops) {
    const auto it = entries_.find(name);
    if (it == entries_.end()) return FileError::kNotFound;
    if (it->second->kind != Kind::kSymlink) {
      *out = it->second;
      return FileError::kNone;
    }
    if (it->second->refused) return FileError::kAccessDenied;
    name = it->second->target;
  }
  // Reached when 41 lookups in a row gave links. A chain of 40 links still resolves, as the lookup
  // at hops 40 finds its target.
  return FileError::kPathNotFound;
}

FakeFileSystem::Entry* FakeFileSystem::Find(std::string_view name) {
  // Unlike Follow, gives a symbolic link's own entry, so a test can change the link itself.
  const auto it = entries_.find(Key(name));
  return it == entries_.end() ? nullptr : it->second.get();
}

void FakeFileSystem::FailCall(Op op, int nth, FileError error) {
  // Kept as an absolute call number: after two reads, nth 1 plans read number 3.
  planned_.push_back({op, calls(op) + nth, error});
}

FileError FakeFileSystem::Planned(Op op) {
  // Counted before the comparison, so calls are numbered from 1. A plan stays in the list but
  // fires once, since the count moves past its number.
  const int call = ++calls_[static_cast<std::size_t>(op)];
  for (const PlannedFailure& failure : planned_) {
    if (failure.op == op && failure.call == call) return failure.error;
  }
  return FileError::kNone;
}

FakeFileSystem::Handle* FakeFileSystem::Lookup(platform::FileHandle handle) {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

void FakeFileSystem::Log(platform::FileHandle handle, Op op) {
  if (Handle* open = Lookup(handle)) open->entry->calls.push_back(op);
}

FileError FakeFileSystem::ResolveHostName(std::string_view name,
                                          platform::NewFileName /*new_name*/,
                                          platform::ResolvedName* out) {
  return Call(Op::kResolve, [&] {
    if (platform::HasDrivePrefix(name)) return FileError::kNoDevice;
    const std::string key = Key(name);
    // Every directory on the way must be there.
    for (std::size_t slash = key.find('/'); slash != std::string::npos;
         slash = key.find('/', slash + 1)) {
      // For "a/b/c.txt" this looks up "A" and then "A/B". The last part is not required, so a file
      // yet to be created resolves. Find follows no links, so a link on the way does not pass for
      // a directory.
      const Entry* dir = Find(key.substr(0, slash));
      if (!dir || dir->kind != Kind::kDirectory)
        return FileError::kPathNotFound;
    }
    // A link stays in the name; what it leads to tells the kind and identity.
    out->full_path = "/" + key;
    std::shared_ptr<Entry> entry;
    // A name that leads nowhere is no error here: the call succeeds and leaves out->id as it came
    // in.
    if (Follow(key, &entry) == FileError::kNone) {
      if (entry->kind == Kind::kDevice || entry->kind == Kind::kNullDevice) {
        out->kind = platform::NameKind::kDevice;
      }
      out->id = platform::FileId{1, entry->serial, true};
    }
    return FileError::kNone;
  });
}

bool FakeFileSystem::SameEntry(std::string_view full_path,
                               std::string_view other) {
  return platform::EqualIgnoringCase(full_path, other);
}

FileError FakeFileSystem::OpenExisting(const platform::ResolvedName& name,
                                       Access access,
                                       platform::FileHandle* out) {
  *out = platform::kNoHandle;
  // Recorded outside Call, so a name whose open is planned to fail is listed too.
  asked_.push_back(name.full_path);
  return Call(Op::kOpen, [&] {
    if (name.kind == platform::NameKind::kDeviceWord) {
      return FileError::kNotFound;
    }
    std::shared_ptr<Entry> found;
    if (const FileError error = Follow(KeyOfFullPath(name.full_path), &found);
        error != FileError::kNone) {
      return error;
    }
    Entry& entry = *found;
    if (entry.kind == Kind::kDirectory) return FileError::kAccessDenied;
    if (access != Access::kRead && entry.read_only) {
      return FileError::kAccessDenied;
    }
    // The order of the checks decides which error wins: writing to a read-only file gives
    // kAccessDenied even when no handle is left, while a reached limit hides refuse_open.
    if (open_handles() >= handle_limit_) return FileError::kTooManyOpenFiles;
    if (entry.refuse_open != FileError::kNone) return entry.refuse_open;
    if (access == Access::kReadWrite &&
        entry.refuse_read_write != FileError::kNone) {
      return entry.refuse_read_write;
    }
    *out = next_handle_++;
    handles_[*out] = Handle{found, access};
    return FileError::kNone;
  });
}

FileError FakeFileSystem::OpenExclusive(const platform::ResolvedName& name,
                                        Access access,
                                        platform::FileHandle* out) {
  // Opens first, so the limits, refusals and call count are those of a plain open; a conflict then
  // takes the new handle back.
  const FileError error = OpenExisting(name, access, out);
  if (error != FileError::kNone) return error;
  Entry& entry = *handles_.at(*out).entry;
  if (entry.kind != Kind::kFile) return FileError::kNone;
  if (entry.held_by != platform::kNoHandle) {
    // Erased directly rather than through Close, which would count a kClose call and could use up
    // a failure planned for one.
    handles_.erase(*out);
    *out = platform::kNoHandle;
    return FileError::kLockViolation;
  }
  // The hold lies in the shared Entry, so it also covers the file's other names. OpenExisting does
  // not look at it.
  entry.held_by = *out;
  return FileError::kNone;
}

FileError FakeFileSystem::OpenToProbe(const platform::ResolvedName& name,
                                      platform::FileHandle* out) {
  std::shared_ptr<Entry> entry;
  // This look runs outside Call and is not counted. OpenExisting records and counts the names
  // passed on to it, so a probe counts as one kOpen either way.
  if (Follow(KeyOfFullPath(name.full_path), &entry) != FileError::kNone ||
      entry->kind != Kind::kStream) {
    return OpenExisting(name, Access::kRead, out);
  }
  *out = platform::kNoHandle;
  asked_.push_back(name.full_path);
  // Success here comes with kNoHandle in *out: there is nothing to close.
  return Call(Op::kOpen, [&] { return entry->refuse_open; });
}

FileError FakeFileSystem::CreateEmpty(const platform::ResolvedName& name) {
  asked_.push_back(name.full_path);
  return Call(Op::kCreate, [&] {
    if (name.kind != platform::NameKind::kFile) return FileError::kAccessDenied;
    // As on the host: a name that exists is left as it is, and a link that
    // leads nowhere is followed and its target created, unless the system
    // refuses to follow it.
    std::string key = KeyOfFullPath(name.full_path);
    for (int hops = 0; entries_.count(key) != 0; ++hops) {
      const Entry& entry = *entries_.at(key);
      if (entry.kind != Kind::kSymlink) return FileError::kNone;
      if (entry.refused) return FileError::kAccessDenied;
      // The same limit as in Follow: 40 links are followed, and a further one ends the search.
      if (hops == 40) return FileError::kPathNotFound;
      key = entry.target;
    }
    // Tested after the loop, so full directories refuse new names while a name that exists still
    // succeeds.
    if (create_error_ != FileError::kNone) return create_error_;
    // Creating takes a handle for a moment.
    if (open_handles() >= handle_limit_) return FileError::kTooManyOpenFiles;
    // After links, `key` is the final target: the file appears under that name and the links stay.
    Add(key);
    return FileError::kNone;
  });
}

FileError FakeFileSystem::Read(platform::FileHandle handle, void* data,
                               std::size_t size, std::size_t* done) {
  *done = 0;
  Log(handle, Op::kRead);
  return Call(Op::kRead, [&] {
    Handle* open = Lookup(handle);
    if (!open || open->access == Access::kWrite) {
      return FileError::kAccessDenied;
    }
    Entry& entry = *open->entry;
    if (entry.kind != Kind::kFile) {
      *done = std::min(size, entry.bytes.size() - entry.given);
      std::memcpy(data, entry.bytes.data() + entry.given, *done);
      entry.given += *done;
      return FileError::kNone;
    }
    std::int64_t end = std::min(
        entry.length(), open->position + static_cast<std::int64_t>(size));
    if (entry.read_error_at >= 0) {
      if (open->position >= entry.read_error_at) return entry.read_error;
      if (entry.read_error_whole && end > entry.read_error_at) {
        return entry.read_error;
      }
      end = std::min(end, entry.read_error_at);
    }
    if (end <= open->position) return FileError::kNone;
    *done = static_cast<std::size_t>(end - open->position);
    // The stored bytes, then a sparse file's zeros.
    const auto stored = static_cast<std::int64_t>(entry.bytes.size());
    const std::size_t copied = static_cast<std::size_t>(
        std::clamp<std::int64_t>(stored - open->position, 0, *done));
    if (copied != 0) {
      std::memcpy(data, entry.bytes.data() + open->position, copied);
    }
    std::memset(static_cast<char*>(data) + copied, 0, *done - copied);
    open->position = end;
    return FileError::kNone;
  });
}

FileError FakeFileSystem::Write(platform::FileHandle handle, const void* data,
                                std::size_t size, std::size_t* done) {
  *done = 0;
  Log(handle, Op::kWrite);
  return Call(Op::kWrite, [&] {
    Handle* open = Lookup(handle);
    if (!open || open->access == Access::kRead) return FileError::kAccessDenied;
    Entry& entry = *open->entry;
    const char* bytes = static_cast<const char*>(data);
    entry.writes.push_back(size);
    if (entry.kind != Kind::kFile) {
      entry.taken.append(bytes, size);
      *done = size;
      return FileError::kNone;
    }
    const auto position = static_cast<std::size_t>(open->position);
    if (entry.sparse_length >= 0 && position >= entry.bytes.size() &&
        IsAllZeros(bytes, size)) {
      entry.sparse_length =
          std::max(entry.sparse_length,
                   open->position + static_cast<std::int64_t>(size));
      open->position += static_cast<std::int64_t>(size);
      *done = size;
      return FileError::kNone;
    }
    const std::size_t length = entry.bytes.size();
    std::size_t take = size;
    const std::size_t growth =
        position + size > length ? position + size - length : 0;
    if (growth > disk_room_) {
      take = size - (growth - disk_room_);
      if (unit_ > 0 && size > unit_) {
        const std::size_t end = (position + take) / unit_ * unit_;
        take = end > position ? end - position : 0;
      }
    }
    disk_room_ -= position + take > length ? position + take - length : 0;
    if (length < position + take) entry.bytes.resize(position + take);
    std::memcpy(entry.bytes.data() + position, bytes, take);
    open->position += static_cast<std::int64_t>(take);
    *done = take;
    return take == size ? FileError::kNone : FileError::kNoSpace;
  });
}

FileError FakeFileSystem::Seek(platform::FileHandle handle,
                               std::int64_t offset) {
  Log(handle, Op::kSeek);
  return Call(Op::kSeek, [&] {
    Handle* open = Lookup(handle);
    if (!open) return FileError::kAccessDenied;
    if (open->entry->kind == Kind::kStream) return FileError::kUnknown;
    open->position = offset;
    return FileError::kNone;
  });
}

FileError FakeFileSystem::SeekEnd(platform::FileHandle handle,
                                  std::int64_t* size) {
  Log(handle, Op::kSeekEnd);
  return Call(Op::kSeekEnd, [&] {
    Handle* open = Lookup(handle);
    if (!open) return FileError::kAccessDenied;
    if (open->entry->kind == Kind::kStream) return FileError::kUnknown;
    open->position = open->entry->length();
    *size = open->position;
    return FileError::kNone;
  });
}

FileError FakeFileSystem::Truncate(platform::FileHandle handle,
                                   std::int64_t length) {
  Log(handle, Op::kTruncate);
  return Call(Op::kTruncate, [&] {
    Handle* open = Lookup(handle);
    if (!open || open->access == Access::kRead) return FileError::kAccessDenied;
    Entry& entry = *open->entry;
    if (entry.kind != Kind::kFile) return FileError::kUnknown;
    if (entry.sparse_length < 0) {
      entry.bytes.resize(static_cast<std::size_t>(length));
    } else {
      // Longer: the zeros behind the bytes are the sparse length's.
      if (static_cast<std::int64_t>(entry.bytes.size()) > length) {
        entry.bytes.resize(static_cast<std::size_t>(length));
      }
      entry.sparse_length = length;
    }
    return FileError::kNone;
  });
}

FileError FakeFileSystem::Flush(platform::FileHandle handle) {
  Log(handle, Op::kFlush);
  return Call(Op::kFlush, [&] {
    Handle* open = Lookup(handle);
    if (!open) return FileError::kAccessDenied;
    open->entry->flushes.push_back(open->entry->writes.size());
    return FileError::kNone;
  });
}

FileError FakeFileSystem::Close(platform::FileHandle handle) {
  Log(handle, Op::kClose);
  const FileError error = Planned(Op::kClose);
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return FileError::kAccessDenied;
  if (it->second.entry->held_by == handle) {
    it->second.entry->held_by = platform::kNoHandle;
  }
  handles_.erase(it);
  return error;
}

FileError FakeFileSystem::KindOf(platform::FileHandle handle,
                                 platform::HandleKind* kind) {
  const Handle* open = Lookup(handle);
  if (!open) return FileError::kAccessDenied;
  if (open->entry->kind_error != FileError::kNone) {
    return open->entry->kind_error;
  }
  switch (open->entry->kind) {
    case Kind::kDevice: *kind = platform::HandleKind::kCharacterDevice; break;
    case Kind::kNullDevice: *kind = platform::HandleKind::kNullDevice; break;
    case Kind::kStream: *kind = platform::HandleKind::kStream; break;
    default: *kind = platform::HandleKind::kFile; break;
  }
  return FileError::kNone;
}

platform::FileId FakeFileSystem::Identify(platform::FileHandle handle) {
  const Handle* open = Lookup(handle);
  if (!open) return {};
  // Built from the entry's serial as in ResolveHostName, so handles opened through a hard link or
  // a symbolic link identify as the same file.
  return platform::FileId{1, open->entry->serial, true};
}

platform::FileId FakeFileSystem::StandardOutputId() {
  // Anything but a file gives the default identity, and so does a symbolic link, since
  // SetStandardOutput does not follow it.
  if (!standard_output_ || standard_output_->kind != Kind::kFile) return {};
  return platform::FileId{1, standard_output_->serial, true};
}

}  // namespace vormakel::testsupport

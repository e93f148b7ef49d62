#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace vlm::util {

// Paths use the native separator after normalisation; "\" and "/" are both accepted.
std::string NormalizePath(const std::string& path, bool trailing);
bool SplitPath(const std::string& path, std::string& folder, std::string& name);
std::string JoinPath(const std::string& folder, const std::string& name);

bool MakeDirs(const std::string& path);
// Makes `folder` a real folder below `root`: missing levels are created, and a link at
// any level below `root` is replaced by a new, empty folder (what it pointed to is left
// alone), so nothing written there lands outside `root`. `root` itself is trusted as it
// is. False when `folder` is not below `root` or a level is a file.
bool MakeDirsBelow(const std::string& root, const std::string& folder);
void DeleteTree(const std::string& folder);
bool DirExists(const std::string& path);
bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
// Removes the file `relative` ("/"-separated) below `root`, then each folder above it
// that this leaves empty, up to but not including `root`. Nothing is removed through a
// folder on the way that is a link: what it points to is not below `root`. True when
// the file is gone afterwards (also when it was missing).
bool RemoveFileBelow(const std::string& root, const std::string& relative);
// Removes `path` when it is a symbolic link (to a file or a folder), so that what is
// written there next is a file of our own; false when a link stays.
bool RemoveIfLink(const std::string& path);
// Moves over an existing target; false when the move fails or `from` is a link.
bool MoveFile(const std::string& from, const std::string& to);
// Copies a regular file: a link at `from` is refused (it would hand over whatever it
// points to), and the copy is made as a new file beside `to` and renamed over it, so a
// link at `to` is replaced, never written through. Permissions come along.
bool CopyFile(const std::string& from, const std::string& to);
int64_t FileSize(const std::string& path);  // -1 when missing
// Appends every file below `folder` (files of a folder before its sub-folders, names
// in byte order); sub-folders named in `excluded` are skipped at any depth.
int ListFilesRecursive(const std::string& folder, const std::vector<std::string>& excluded,
                       std::vector<std::string>& out);
int ListSubdirs(const std::string& folder, std::vector<std::string>& out);

bool ReadFileToString(const std::string& path, std::string& out);
bool WriteStringToFile(const std::string& path, const std::string& text);
// Writes beside the target and renames over it, so a crash leaves the old or the new file.
bool WriteFileAtomic(const std::string& path, const std::string& text);

// JSON in the styled form with a tab as indentation, members in byte order.
std::string StyledJson(const Json::Value& value);
// Compact form without spaces or newline, members in byte order.
std::string CompactJson(const Json::Value& value);
bool ParseJson(const std::string& text, Json::Value& out, std::string* error = nullptr);
bool WriteJsonFile(const std::string& path, const Json::Value& value);
bool ReadStringListFile(const std::string& path, std::vector<std::string>& out);
bool WriteStringListFile(const std::string& path, const std::vector<std::string>& list);

// MD5 as 32 lower-case hex digits and the byte count.
bool Md5OfStream(std::istream& in, std::string& md5, int64_t& size);
bool Md5OfFile(const std::string& path, const std::string& expected, std::string& md5,
               int64_t& size);
std::string Md5OfString(const std::string& data);

int SplitString(const std::string& text, const std::string& delimiters,
                std::vector<std::string>& out);

// Starts `executable` with a parameter string split by the usual quoting rules.
void RunProgram(const std::string& executable, const std::string& parameters,
                const std::string& working_folder);

}  // namespace vlm::util

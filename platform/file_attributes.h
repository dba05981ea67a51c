#pragma once
// File attributes as GetFileAttributes and SetFileAttributes know them.
//
// read-only: the owner may not write; hidden: the name begins with '.'; system: never;
// directory: a directory; archive: set on every file, unless a user.DOSATTRIB extended attribute
// (the one Samba keeps) says otherwise.
#include <cstdint>
#include <optional>
#include <string>

namespace vb {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// The attributes of a name (DOS or host path), a symbolic link followed; kInvalidFileAttributes
// when it does not exist.
uint32_t GetFileAttributes(const std::string& name);

// Sets what Linux can hold: read-only takes away (or gives back) the owner's write permission,
// and the archive bit is written into user.DOSATTRIB on files that already carry one, nothing
// else; hidden and system cannot change. False when the name does not exist or the change fails.
bool SetFileAttributes(const std::string& name, uint32_t attributes);

// The user.DOSATTRIB value of a name as it stands, when it carries one; and that value given to
// a name (a file that takes another's place keeps its attributes). False when it cannot be set.
std::optional<std::string> GetDosAttribValue(const std::string& name);
bool SetDosAttribValue(const std::string& name, const std::string& value);

// The attributes that a file of this name, mode and DOSATTRIB value has (for directory search).
uint32_t AttributesFromMode(const std::string& leafName, uint32_t mode, const std::string& dosAttrib,
                            bool hasDosAttrib);

}  // namespace vb

#pragma once
// How declared names become table names, column names, JSON keys and form keys.
#include <string>
#include <string_view>

namespace record {

// "SysBaseMenuID" -> "sys_base_menu_id", "UUID" -> "uuid", "DiskSpaceMB" -> "disk_space_mb".
std::string SnakeCase(std::string_view name);

// English plural of the last word of a snake-case name: "sys_authority" -> "sys_authorities",
// "exa_file_chunk" -> "exa_file_chunks", "sys_auto_code_history" -> "sys_auto_code_histories".
std::string Pluralize(std::string_view snake);

// One way of deriving a key from a declared (upper camel) name.
enum class KeyStyle {
    Declared,    // "PhoneNumber" as is
    LowerCamel,  // "PhoneNumber" -> "phoneNumber", "ID" -> "id", "URLPath" -> "urlPath", "DiskSpaceMB" -> "diskSpaceMB"
    Snake,       // "PhoneNumber" -> "phone_number"
    Kebab,       // "PhoneNumber" -> "phone-number"
    None,        // no key: not stored, not serialised, not bound
};

// The naming policy of one record: how its own fields' column, JSON and form keys derive from their declared
// names. A field gives a key of its own only where it differs.
struct KeyPolicy {
    KeyStyle column = KeyStyle::Snake;
    KeyStyle json = KeyStyle::Declared;
    KeyStyle form = KeyStyle::Declared;
};

// The key `style` derives from `declared` (empty for KeyStyle::None).
std::string KeyName(KeyStyle style, std::string_view declared);

}  // namespace record

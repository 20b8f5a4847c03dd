/*
 * Supplies one fixed, ordered list of table names, built on first use and handed out by reference,
 * so code that includes it compares against the same names.
 */
#pragma once
// The tables a set-up primary database holds: the console's eighteen records in creation order, then the link
// tables of roles, menus and users.
#include <string>
#include <vector>

namespace dbtest {

// The reference stays valid until the program ends, and being const it keeps one caller from
// changing the list for the others. A table added to or dropped from the set-up has to be matched
// here by hand, at its place in the order.
inline const std::vector<std::string>& ConsoleTableNames() {
    // A static local of an inline function is a single object across all translation units, and
    // its initialisation is thread-safe.
    static const std::vector<std::string> names = {"sys_apis",
                                                   "sys_users",
                                                   "sys_base_menus",
                                                   "sys_authorities",
                                                   "jwt_blacklists",
                                                   "sys_dictionaries",
                                                   "sys_auto_code_histories",
                                                   "sys_operation_records",
                                                   "sys_dictionary_details",
                                                   "sys_base_menu_parameters",
                                                   "sys_base_menu_btns",
                                                   "sys_authority_btns",
                                                   "sys_auto_codes",
                                                   "casbin_rule",
                                                   "exa_files",
                                                   "exa_customers",
                                                   "exa_file_chunks",
                                                   "exa_file_upload_and_downloads",
                                                   "sys_authority_menus",
                                                   "sys_data_authority_id",
                                                   "sys_user_authority"};
    return names;
}

}  // namespace dbtest

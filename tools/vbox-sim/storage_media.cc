/*
 * Builds the error blocks that the storage commands print and checks how a medium is named.
 * com_error gathers its arguments into one record and returns whatever print_com_error returns;
 * the two fixed-text helpers go through it, so their callers get that same result. The other
 * helpers only work on strings.
 */
#include "storage_media.h"

#include <cctype>

#include "com_error.h"

namespace storage {

const char* const kDiskFile = "VBoxManageDisk.cpp";
const char* const kOpenCall =
    "OpenMedium(Bstr(pszFilenameOrUuid).raw(), enmDevType, enmAccessMode, fForceNewUuidOnOpen, "
    "pMedium.asOutParam())";

int com_error(uint32_t code, const std::string& message, const char* component,
              const char* interface, const char* call, int line, const char* file, bool callee) {
    COM_ERROR e;
    e.message = message;
    e.code = code;
    e.component = component;
    e.interface = interface;
    e.callee = callee;
    // call and file may be null: a std::string can't be assigned from a null pointer, so the field
    // then keeps its default.
    if (call) e.context_call = call;
    e.context_line = line;
    if (file) e.context_file = file;
    return print_com_error(e);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

bool uuid_form(const std::string& s) {
    // 38 characters are the 36 of the bare form plus two braces.
    std::string u = s.size() == 38 && s.front() == '{' ? s.substr(1, 36) : s;
    if (u.size() != 36) return false;
    for (size_t i = 0; i < u.size(); i++) {
        // Groups of 8-4-4-4-12 put the dashes at 8, 8+5=13, 18 and 23.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? u[i] != '-' : !isxdigit(static_cast<unsigned char>(u[i]))) return false;
    }
    return true;
}

int file_not_found(const std::string& path) {
    return com_error(VBOX_E_FILE_ERROR,
                     "Could not find file for the medium '" + path + "' (VERR_FILE_NOT_FOUND)",
                     "MediumWrap", "IMedium", kOpenCall, 191, kDiskFile);
}

int wrong_type(const std::string& path, const char* call, const char* file) {
    return com_error(NS_ERROR_FAILURE,
                     "The medium '" + path + "' can't be used as the requested device type",
                     "MediumWrap", "IMedium", call, 178, file);
}

}  // namespace storage

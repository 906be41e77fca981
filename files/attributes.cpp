/*
 * Lists the attribute names of the source path, then fetches each value and sets it on the new
 * descriptor, and last drops an access ACL that the source did not list. List and values share one
 * helper that measures, then fetches, and leaves the reason for a failure in errno. Without the
 * xattr header, the copy does nothing and succeeds.
 */
#include "files/attributes.h"

#if defined(__linux__) && __has_include(<sys/xattr.h>)
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#define TAVIO_HAVE_XATTR 1
#endif

namespace tavio::files {

#ifdef TAVIO_HAVE_XATTR
namespace {

constexpr const char kAccessAcl[] = "system.posix_acl_access";

// The whole list or value that `get` gives, grown when it changed size between the calls.
template <typename Get>
bool ReadSized(Get get, std::vector<char>& into) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return false;
        into.resize(static_cast<std::size_t>(size));
        // With a length of 0 the second call would only ask for the size again.
        if (size == 0) return true;
        const ssize_t got = get(into.data(), into.size());
        if (got >= 0) {
            into.resize(static_cast<std::size_t>(got));
            return true;
        }
        // ERANGE means the data outgrew the buffer after it was measured, so the next round
        // measures afresh.
        if (errno != ERANGE) return false;
    }
    errno = ERANGE;
    return false;
}

bool NoAttributes(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

bool CopyExtendedAttributes(const char* from, int to) {
    std::vector<char> names;
    if (!ReadSized([&](char* p, std::size_t n) { return ::listxattr(from, p, n); }, names))
        return NoAttributes(errno);
    bool hadAccessAcl = false;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        // Names lie end to end, each closed by a NUL: for "user.a", "user.b" the offset goes 0, 7,
        // 14.
        const std::size_t length = ::strnlen(name, names.size() - at);
        at += length + 1;
        if (length == 0) continue;
        if (std::strcmp(name, kAccessAcl) == 0) hadAccessAcl = true;
        if (!ReadSized([&](char* p, std::size_t n) { return ::getxattr(from, name, p, n); },
                       value)) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return false;
        }
        if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0) return false;
    }
    // ENODATA here means there was no ACL to remove.
    if (!hadAccessAcl && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA &&
        !NoAttributes(errno))
        return false;
    return true;
}
#else
bool CopyExtendedAttributes(const char*, int) {
    return true;
}
#endif

}  // namespace tavio::files

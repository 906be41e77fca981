// The extended attributes of a file (POSIX ACLs among them) carried over to the file that
// replaces it. The calls are Linux's own; where the platform has none (the browser edition's
// build), a file has no such attributes and there is nothing to carry over.
#pragma once

namespace tavio::files {

// Gives the new file `to` (a descriptor open for writing) every extended attribute of the file
// at `from`, with its value, POSIX ACLs included; an access ACL that `to` has and `from` lacks
// (inherited from its folder's default ACL) is removed. False, with errno, when one of them
// cannot be read or set: the new file would then not be what the old one was. True also when
// the file system keeps no extended attributes.
bool CopyExtendedAttributes(const char* from, int to);

}  // namespace tavio::files

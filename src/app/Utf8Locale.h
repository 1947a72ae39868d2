#pragma once

// Lucene++ and boost::filesystem narrow paths with the locale the environment names (std::locale("")),
// so a process started without a UTF-8 locale cannot open an index under a non-ASCII path. Call first
// thing in main, before any Lucene++ call: when the environment names no usable UTF-8 character type, the
// process switches its character type (and only that) to C.UTF-8.
void ensureUtf8Locale();

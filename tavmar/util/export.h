#ifndef TAVMAR_UTIL_EXPORT_H
#define TAVMAR_UTIL_EXPORT_H

// Symbols are hidden by default; exported classes and functions carry this mark.
#define TAV_UTIL_EXPORT __attribute__((visibility("default")))

#endif

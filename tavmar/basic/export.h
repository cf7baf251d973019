#ifndef TAVMAR_BASIC_EXPORT_H
#define TAVMAR_BASIC_EXPORT_H

// Symbols are hidden by default; exported classes and functions carry this mark.
#define TAV_BASIC_EXPORT __attribute__((visibility("default")))

#endif

#ifndef TAVMAR_CORE_EXPORT_H
#define TAVMAR_CORE_EXPORT_H

// Symbols are hidden by default; exported classes and functions carry this mark.
#define TAV_CORE_EXPORT __attribute__((visibility("default")))

#endif

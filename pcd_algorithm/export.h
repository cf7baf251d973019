#ifndef PCD_ALGORITHM_EXPORT_H
#define PCD_ALGORITHM_EXPORT_H

// Symbols are hidden by default; exported classes and functions carry this mark.
#define TAV_PCD_ALGORITHM_EXPORT __attribute__((visibility("default")))

#endif

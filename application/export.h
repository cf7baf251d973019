#ifndef APPLICATION_EXPORT_H
#define APPLICATION_EXPORT_H

// Symbols are hidden by default; exported classes and functions carry this mark.
#define TAV_APPLICATION_EXPORT __attribute__((visibility("default")))

#endif

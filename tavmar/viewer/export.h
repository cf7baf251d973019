#ifndef TAVMAR_VIEWER_EXPORT_H
#define TAVMAR_VIEWER_EXPORT_H

// Symbols are hidden by default; exported classes and functions carry this mark.
#define TAV_VIEWER_EXPORT __attribute__((visibility("default")))

#endif

#ifndef TAVMAR_TOOLS_KDTREE_EXPORT_H
#define TAVMAR_TOOLS_KDTREE_EXPORT_H

// Symbols are hidden by default; exported classes and functions carry this mark.
#define TAV_TOOLS_EXPORT __attribute__((visibility("default")))

#endif

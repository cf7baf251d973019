#ifndef TAVMAR_RENDERER_EXPORT_H
#define TAVMAR_RENDERER_EXPORT_H

// Symbols are hidden by default; exported classes and functions carry this mark.
#define TAV_RENDERER_EXPORT __attribute__((visibility("default")))

#endif

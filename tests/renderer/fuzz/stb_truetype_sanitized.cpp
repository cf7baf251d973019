// stb_truetype's implementation from the system header, compiled here with the fuzzer's sanitizers in
// place of the system library.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

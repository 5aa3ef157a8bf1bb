#pragma once

// Marks a C function as part of the library's public interface. The linker's
// version script, made from the export tables, decides what is finally public.
#define KASTRA_API extern "C" __attribute__((visibility("default")))

#define KASTRA_UNPACK(...) __VA_ARGS__
// A parameter list followed by a comma when it is not empty.
#define KASTRA_PARAMS_THEN(...) __VA_ARGS__ __VA_OPT__(, )

// The 32-bit build also exports every function under its name with a leading
// underscore: one entry point, two names.
#if defined(KASTRA_UNDERSCORE_ALIASES)
#define KASTRA_ALIAS(result, name, params) \
    KASTRA_API result _##name params __attribute__((alias(#name)));
#else
#define KASTRA_ALIAS(result, name, params)
#endif

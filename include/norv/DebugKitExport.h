// Marks what the debug kit library exports; everything else stays hidden.
#ifndef NORV_DEBUGKIT_EXPORT_H
#define NORV_DEBUGKIT_EXPORT_H

#if defined(__GNUC__)
#define NORV_DEBUGKIT_API __attribute__((visibility("default")))
#else
#define NORV_DEBUGKIT_API
#endif

#endif

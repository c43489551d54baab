// Marks the classes that the library exports; everything else stays inside it.
#ifndef TCOM_EXPORT_H
#define TCOM_EXPORT_H

#if defined(_WIN32)
#if defined(TCOM_BUILDING_LIBRARY)
#define TCOM_API __declspec(dllexport)
#else
#define TCOM_API __declspec(dllimport)
#endif
#else
#define TCOM_API __attribute__((visibility("default")))
#endif

#endif

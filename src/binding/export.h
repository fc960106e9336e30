/* The one symbol each module exports: its setup function, which Pd looks
 * up by name.  Everything else is hidden (see CMakeLists.txt). */
#ifndef KALVERN_EXPORT_H
#define KALVERN_EXPORT_H

#if defined(_WIN32)
#define KLV_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define KLV_EXPORT __attribute__((visibility("default")))
#else
#define KLV_EXPORT
#endif

#endif

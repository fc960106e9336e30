/* The one symbol each module exports: its setup function, which Pd looks
 * up by name.  Everything else is hidden (see CMakeLists.txt).  Every
 * class's binding header includes this. */
#ifndef KALVERN_EXPORT_H
#define KALVERN_EXPORT_H

#ifdef KALVERN_CORE_ONLY
#error "the host-free core includes kalvern_core.h, never the binding"
#endif

#if defined(_WIN32)
#define KLV_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define KLV_EXPORT __attribute__((visibility("default")))
#else
#define KLV_EXPORT
#endif

#endif

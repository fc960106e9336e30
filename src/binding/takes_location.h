/* Where a bang finds its two takes.  Shared by every object class of the
 * package; valid C and C++, C linkage. */
#ifndef KALVERN_TAKES_LOCATION_H
#define KALVERN_TAKES_LOCATION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Where a bang reads the two example signals: fixed when the module is
 * built; no message or argument changes them.  Programs that link the
 * sources outside Pd (tools, tests) may point them elsewhere before the
 * first bang. */
extern const char *klvSampleFile1;
extern const char *klvSampleFile2;
/* 1 in a module built to read the TB/ beside itself (installed and packaged
 * modules): the two paths are then relative to the folder Pd loads the
 * module from, and klvPlaceTakes makes them absolute, once.  0: the paths
 * are absolute as built. */
extern const int klvSamplesBesideModule;

/* At setup, in a module that reads the TB/ beside itself: makes the sample
 * paths absolute under moduleFolder (the folder Pd loaded the module from)
 * and finds the user's takes folder.  A folder that is unknown or too long
 * leaves both paths empty, said in one error line naming objectName.  Does
 * nothing in a module whose paths are absolute as built. */
void klvPlaceTakes(const char *objectName, const char *moduleFolder);

/* The two files the next bang reads: klvSampleFile1 and klvSampleFile2,
 * or, in a module that reads the TB/ beside itself, the user's own takes
 * when the user's takes folder (klvUserTakesFolder) holds both
 * input1.txt and input2.txt as regular files. */
void klvNextTakes(const char **file1, const char **file2);

#ifdef __cplusplus
}
#endif

#endif

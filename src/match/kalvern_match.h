/* [kalvern.match]: kalvern's match for patches.  Each object holds its own
 * two takes, reference total, live window, match state and tolerance, and
 * says what it finds through three outlets: the verdict of each comparison
 * (left), its total (middle) and the reference after a bang (right).  The
 * totals and verdicts are [kalvern]'s, bit for bit.  Valid C and C++, C
 * linkage throughout. */
#ifndef KALVERN_MATCH_H
#define KALVERN_MATCH_H

#include "kalvern_core.h"
#include "sliding_grid.h"
#include "binding/export.h"

#include "m_pd.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    KLV_TAKES = 2
};

typedef struct _kalvern_match
{
    t_object x_obj; /* must stay first: the record is the host's object */
    t_outlet *verdictOutlet;
    t_outlet *totalOutlet;
    t_outlet *referenceOutlet;
    /* the canvas the object was made in: take files are looked for from
     * its folder, as Pd looks for a patch's files */
    t_glist *canvas;
    /* a take's file as the patch names it; null for the default takes */
    t_symbol *takeFile[KLV_TAKES];
    /* a take sent from the patch, which every later bang uses instead of
     * its file */
    int fromPatch[KLV_TAKES];
    float patchTake[KLV_TAKES][KLV_SIGNAL_LENGTH];
    float referenceTotal; /* as [kalvern] files it: the total's float */
    double fraction;      /* the tolerance: percent / 100 */
    int referenceMade;    /* a bang has made a reference: values count */
    int matched;          /* values are dropped until a bang or listen */
    void *windowBytes;    /* what getbytes gave: the window lies inside */
    KlvSlidingGrid *window;
} t_kalvern_match;

KLV_EXPORT void setup_kalvern0x2ematch(void);

/* Reads take file `name` (absolute, or looked for from canvas as Pd looks
 * for a patch's files) into take, zeros past the file's last sample.
 * Returns 1; or 0 after one error line tied to object, take unchanged. */
int klvReadTakeFile(const void *object, const t_glist *canvas, const char *name,
                    float take[KLV_SIGNAL_LENGTH]);

#ifdef __cplusplus
}
#endif

#endif /* KALVERN_MATCH_H */

// Popups: the framed messages laid over everything else (start-up and
// shutdown logos, card and battery warnings, the playback file-error
// notice). One popup at a time; its number is STA.is_popup, and while one
// is up the status screens neither build nor refresh.
#pragma once

enum POPUP_IDX {
    POPUP_NONE,
    POPUP_STARTUP,
    POPUP_SHUTDOWN,
    POPUP_NOSD,
    POPUP_SDERROR,
    POPUP_SDEJECT,
    POPUP_SDFULL,
    POPUP_LCDOFF,
    POPUP_NEEDCHARGE,
    POPUP_PHOTONUMMAX,
    POPUP_NOVIDEO,
    POPUP_NOPHOTO,
    POPUP_FILEERROR,
    POPUP_PLEASEWAIT,
    POPUP_MAX,
};

// Shows a popup (the shutdown logo is never replaced; while a menu is open
// only the shutdown, no-card and card-removed popups show). Returns 0.
int show_popup(int popup_idx);
// Removes the popup on screen: 1 when one was shown, else 0 at once.
int close_popup();
int is_popup();
// Clears the whole screen surface to the key colour.
void clear_bkg();

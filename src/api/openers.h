// Every reader's opener, as Open's dispatch calls them. Each returns a new
// handle or null; an opener handed a file object owns it from then on.
#pragma once

#include "formats/aiff.h"
#include "formats/brr.h"
#include "formats/caf.h"
#include "formats/flac.h"
#include "formats/raw.h"
#include "formats/saleae.h"
#include "formats/sample_convert.h"
#include "formats/vorbis.h"
#include "formats/wav.h"
#include "formats/wfm.h"
#include "wm/wm_open.h"

// The `osm2rmf` command: converts an OpenStreetMap extract into a street map
// and a point-of-interest map (see RunCommand in Osm2Rmf.h).
#include <cstdlib>
#include <iostream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>
#include <vector>

#include "tools/osm2rmf/Osm2Rmf.h"

int main(int argc, char** argv) {
  // libosmium keeps up to 20 decoded blocks of the extract waiting for the
  // converter by default, tens of megabytes for PBF; a few keep its decoding
  // threads ahead all the same. A value set by the caller is kept.
  setenv("OSMIUM_MAX_OSMDATA_QUEUE_SIZE", "4", 0);
  // Likewise the chunks of text read ahead of its parser (20 by default, of
  // up to a megabyte each): a plain extract, and the plain copy of a
  // compressed one, are read far faster than they are parsed.
  setenv("OSMIUM_MAX_INPUT_QUEUE_SIZE", "4", 0);
#if defined(__GLIBC__)
  // glibc serves large blocks straight from the system, but raises the
  // size it takes for large (up to 32 MB) each time such a block is freed;
  // the converter's large arrays then come from the heap, and the room they
  // leave when freed stays resident. A fixed threshold keeps blocks of 4 MB
  // and more coming from the system and going back to it when freed.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  return osm2rmf::RunCommand(args, std::cout, std::cerr);
}

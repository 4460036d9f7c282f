// What to do about a refused song, in words a musician can act on. The converter prints these
// after its error line and qrninfo's losses report gives the same words.
#pragma once

#include <string>

#include "core/source.h"

namespace s3m2qrn {

// What an S3M header says about its instruments, for a song refused for its instrument count.
struct InstrumentCountFacts {
    int declared = 0;          // the header's instrument count
    int limit = 0;             // the -maxinstr limit in force
    int last_with_sample = 0;  // the last instrument (from 1) that holds a sample; 0 for none
};

InstrumentCountFacts instrument_count_facts(Source& source, int max_instruments);

// One sentence, without a line end: the declared count, the limit, the last instrument that
// holds a sample and the -maxinstr value that converts the song, or why none does.
std::string instrument_count_hint(const InstrumentCountFacts& facts);
std::string instrument_count_hint(Source& source, int max_instruments);

}  // namespace s3m2qrn

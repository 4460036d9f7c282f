/*
 * Fills the fixed-size header views by copying their byte blocks from a source at known offsets.
 * The overloads that take a Source wrap a temporary SourceReader, so the caller's position is
 * neither used nor moved.
 */
#include "s3m/views.h"

#include <cstring>

namespace s3m2qrn {

S3mHeaderView S3mHeaderView::read(SourceReader& source) {
    S3mHeaderView view;
    source.seek(0);
    // The count read returns is dropped here; bytes past the source end stay 0 from the array's
    // value-initialisation.
    source.read(view.bytes.data(), view.bytes.size());
    return view;
}

S3mHeaderView S3mHeaderView::read(Source& source) {
    SourceReader reader(source);
    return read(reader);
}

bool S3mHeaderView::signature_matches() const {
    return std::memcmp(&bytes[size_t(s3m_layout::header::signature)], s3m_layout::signature,
                       sizeof s3m_layout::signature) == 0;
}

S3mSampleHeaderView S3mSampleHeaderView::read(SourceReader& source, int64_t at) {
    S3mSampleHeaderView view;
    source.seek(at);
    // held lets whole() and c2spd tell real bytes from the zero fill.
    view.held = source.read(view.bytes.data(), view.bytes.size());
    return view;
}

S3mSampleHeaderView S3mSampleHeaderView::read(Source& source, int64_t at) {
    SourceReader reader(source);
    return read(reader, at);
}

int32_t S3mSampleHeaderView::c2spd(int32_t fallback) const {
    uint8_t word[4];
    // Seeds every byte from fallback, then overlays the bytes held. A header cut two bytes into
    // the word takes its low 16 bits from the file and its high 16 from fallback.
    put_le32(word, uint32_t(fallback));
    for (size_t k = 0; k < 4; ++k) {
        const size_t at = size_t(s3m_layout::instrument::c2spd) + k;
        if (at < held) word[k] = bytes[at];
    }
    return get_le32s(word);
}

}  // namespace s3m2qrn

#include "support/vorbis_fixtures.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <random>

namespace testing_support {

namespace {

void Append(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

struct MemorySource {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

size_t MemRead(void* to, size_t size, size_t count, void* data) {
    auto* m = static_cast<MemorySource*>(data);
    size_t n = size * count;
    const size_t left = m->bytes->size() - m->pos;
    if (n > left) n = left;
    std::memcpy(to, m->bytes->data() + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
}

int MemSeek(void* data, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemorySource*>(data);
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(m->pos)
                   : whence == SEEK_END ? static_cast<int64_t>(m->bytes->size())
                                        : 0;
    const int64_t at = base + offset;
    if (at < 0 || at > static_cast<int64_t>(m->bytes->size())) return -1;
    m->pos = static_cast<size_t>(at);
    return 0;
}

long MemTell(void* data) { return static_cast<long>(static_cast<MemorySource*>(data)->pos); }

} // namespace

std::vector<uint8_t> EncodeVorbis(const VorbisSpec& spec, const std::vector<float>& interleaved) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, spec.channels, spec.rate, spec.quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const std::string& c : spec.comments) vorbis_comment_add(&vc, c.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, spec.serial);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) Append(out, page);

    const size_t channels = static_cast<size_t>(spec.channels);
    const size_t frames = interleaved.size() / channels;
    size_t done = 0;
    int inPage = 0;
    bool ending = false;
    while (!ending) {
        const size_t n = frames - done < 1024 ? frames - done : 1024;
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
            ending = true;
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (size_t ch = 0; ch < channels; ++ch) buffer[ch][i] = interleaved[(done + i) * channels + ch];
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                if (spec.packetsPerPage > 0) {
                    if (++inPage == spec.packetsPerPage || packet.e_o_s) {
                        inPage = 0;
                        while (ogg_stream_flush(&os, &page)) Append(out, page);
                    }
                } else {
                    while (ogg_stream_pageout(&os, &page)) Append(out, page);
                }
            }
        }
    }
    while (ogg_stream_flush(&os, &page)) Append(out, page);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::vector<float> VorbisSignal(uint64_t frames, int channels, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    std::vector<float> out(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (uint64_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            out[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                0.5f * std::sin(static_cast<float>(i) * (0.01f + 0.013f * static_cast<float>(ch))) + noise(random);
    return out;
}

VorbisDecoded DecodeVorbisReference(const std::vector<uint8_t>& file) {
    VorbisDecoded d;
    MemorySource source{&file};
    OggVorbis_File vf;
    const ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) != 0) return d;
    const vorbis_info* vi = ov_info(&vf, 0);
    d.channels = vi->channels;
    d.rate = vi->rate;
    d.total = ov_pcm_total(&vf, 0);
    for (;;) {
        float** pcm;
        int link = 0;
        const long got = ov_read_float(&vf, &pcm, 4096, &link);
        if (got == OV_HOLE) continue;
        if (got <= 0 || link != 0) break;
        for (long i = 0; i < got; ++i)
            for (int ch = 0; ch < d.channels; ++ch) d.samples.push_back(pcm[ch][i]);
    }
    ov_clear(&vf);
    d.ok = true;
    return d;
}

std::vector<size_t> OggPageOffsets(const std::vector<uint8_t>& file) {
    std::vector<size_t> offsets;
    size_t at = 0;
    while (at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0) {
        offsets.push_back(at);
        const size_t segments = file[at + 26];
        if (at + 27 + segments > file.size()) break;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += file[at + 27 + i];
        at += 27 + segments + body;
    }
    return offsets;
}

} // namespace testing_support

/* spu.h: the sound processor: 24 ADPCM voices, reverb, CD audio input and
** capture, mixed into 44.1 kHz stereo when the host pulls it with spu_render.
** Everything runs on the emulation thread; nothing here locks. */
#ifndef KORVANE_DEVICES_SPU_H
#define KORVANE_DEVICES_SPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_VOICE_COUNT 24
#define SPU_RAM_BYTES 0x80000u
#define SPU_SNAPSHOT_BYTES 3120u
#define SPU_RENDER_MAX_FRAMES 2048
#define SPU_CD_RING_FRAMES 352800u
#define SPU_EVENT_RING_ENTRIES 1048576u

/* Start-up reset: sound RAM, registers, voices, reverb, CD ring, events. */
void spu_init(void);

/* Renders audio_frames interleaved left/right frames at 44.1 kHz. A null
** buffer or a count of 0 or less does nothing. */
void spu_render(int16_t *out, int audio_frames);

/* Register block 0x1F801C00-0x1F801FFF; writes keep the low 16 bits. */
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint32_t spu_ctrl_read(void);

/* CD audio input: interleaved left/right frames at 44.1 kHz into an
** eight-second ring (oldest frames dropped when full). */
void spu_cd_audio_push(const int16_t *frames, int audio_frames);
void spu_cd_audio_reset(void);

/* DMA channel 4, one word at the transfer address. */
uint32_t spu_dma_read(void);
void spu_dma_write(uint32_t word);
int spu_dma_ready(void);

/* Sound RAM for the savestate section of its own and the debug server. */
uint8_t *spu_get_ram(void);
uint8_t *spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
uint32_t spu_ram_peek(uint32_t position, void *dst, uint32_t length_bytes);

/* Savestate section: exactly SPU_SNAPSHOT_BYTES. */
uint32_t spu_snapshot_bytes(void);
void spu_snapshot_write(uint8_t *buffer);
/* 1 when the section would load (the reader's whole validation), nothing changed. */
int spu_snapshot_check(const uint8_t *buffer, uint32_t length_bytes);
/* 1 when restored; 0 and nothing changed otherwise. Never fails after
** spu_snapshot_check accepted the bytes. */
int spu_snapshot_read(const uint8_t *buffer, uint32_t length_bytes);
void spu_snapshot_part_digests(uint32_t *regs_crc, uint32_t *voices_crc, uint32_t *globals_crc);

/* Event ring: key on/off, loop ends and sound-RAM interrupts. */
typedef struct SpuEvent {
    uint64_t seq;
    uint32_t frame;
    uint8_t type;       /* SPU_EVENT_* */
    uint8_t voice;      /* 0-23, or 255 for none */
    uint16_t pitch;
    uint32_t value;
    uint32_t adsr;      /* ADSR1 low half, ADSR2 high half */
    uint16_t vol_left;
    uint16_t vol_right;
    uint8_t reserved[4];
} SpuEvent;

enum {
    SPU_EVENT_KEY_ON = 1,
    SPU_EVENT_KEY_OFF = 2,
    SPU_EVENT_END = 3,
    SPU_EVENT_LOOP = 4,
    SPU_EVENT_IRQ = 5,
};

void spu_event_record(uint8_t type, uint8_t voice, uint32_t value);
uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent *out, uint32_t max_count);
void spu_event_reset(void);

typedef struct SpuDebugInfo {
    uint32_t control;
    uint32_t active_mask;
    int16_t main_vol_left;
    int16_t main_vol_right;
    uint16_t cd_vol_left;
    uint16_t cd_vol_right;
    uint32_t key_on_count;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    uint32_t last_peak;
    uint32_t peak;
    uint32_t cd_frame_count;
    uint64_t cd_push_frames;
    uint64_t cd_overflow_frames;
    uint64_t cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuVoiceState {
    uint32_t active;
    uint16_t vol_left;
    uint16_t vol_right;
    uint16_t pitch;
    uint16_t start;
    uint16_t adsr1;
    uint16_t adsr2;
    uint16_t repeat;
    uint32_t cur_addr;
    uint32_t loop_addr;
    uint8_t block_flags;
    uint8_t pos;
    uint16_t pitch_ctr;
    uint16_t env_level;
    uint8_t env_phase;
    int16_t cur_vol_left;
    int16_t cur_vol_right;
} SpuVoiceState;

typedef struct SpuGlobalState {
    uint16_t control;
    uint16_t main_vol_left;
    uint16_t main_vol_right;
    uint32_t kon_latch;
    uint32_t koff_latch;
    uint32_t pitch_mod;
    uint32_t noise_enable;
    uint32_t reverb_enable;
    uint32_t endx;
    uint32_t active_mask;
    uint16_t irq_flag;
    uint16_t reverb_write_enable;
    uint32_t irq_addr;
    uint32_t reverb_base;
    uint32_t rev_cur;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_left_mask;
    uint32_t sweep_right_mask;
    uint32_t main_sweep_bits;   /* bit 0 left, bit 1 right */
} SpuGlobalState;

void spu_debug_info(SpuDebugInfo *out);
void spu_get_voice_state(uint32_t voice, SpuVoiceState *out);
void spu_get_global_state(SpuGlobalState *out);

#ifdef __cplusplus
}
#endif

#endif

#pragma once
// CRC-32 of the ZIP format (ISO 3309: reflected polynomial 0xEDB88320, preset to all ones,
// result complemented).
#include <cstddef>
#include <cstdint>

namespace vb {

// Continues a register (all ones at the start) over a block; the CRC is its complement.
uint32_t CrcUpdate(uint32_t reg, const uint8_t* data, size_t size);

// The same with the tables alone (slicing by 16); CrcUpdate uses carry-less multiplication
// instead when the processor has it (CrcUsesClmul) and the block is 64 bytes or longer.
uint32_t CrcUpdateTable(uint32_t reg, const uint8_t* data, size_t size);
bool CrcUsesClmul();

// The CRC-32 of one block.
uint32_t Crc32(const void* data, size_t size);

}  // namespace vb

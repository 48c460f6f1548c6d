/*
 * Models a serial EEPROM as a state machine driven by bus events. After a START the device byte
 * leads either to reading or to the address bytes and then data. Data bytes collect in pending_
 * and reach memory_ only at STOP, which also starts the write cycle. counter_ outlives START and
 * STOP, so a read continues from the address an earlier sequence left. The rest registers the
 * maker, its check and the built-in names.
 */
#include "engine/sim/sim_eeprom.h"

#include <algorithm>

#include "base/text.h"
#include "engine/sim/sim_chips.h"

namespace fennark::sim {

// The memory starts out erased, all 0xFF. In pending_, -1 marks a position with no byte loaded,
// which no data byte can equal.
SimEeprom24::SimEeprom24(const SimClock& clock, std::uint8_t type, std::uint32_t pageSize,
                         std::uint8_t base)
    : clock_(clock),
      form_(*EepromFormOf(type)),
      page_(pageSize ? pageSize : form_.writePage),
      base_(base),
      memory_(form_.size, 0xFF),
      pending_(page_, -1) {}

void SimEeprom24::Start() {
  // A START inside a write sequence drops the bytes loaded so far (a random read begins so).
  loaded_ = false;
  // Busy is sampled here only, so a sequence begun during a write cycle stays refused even if the
  // cycle ends before its STOP.
  state_ = Busy() ? State::BusyDeviceByte : State::DeviceByte;
}

void SimEeprom24::Drop() {
  // Counts a refused sequence once, at the first byte after the refused device byte. Polling with
  // the device byte alone therefore adds nothing.
  if (state_ == State::Refused) ++ignoredCommands_;
  state_ = State::Dropped;
}

void SimEeprom24::Stop() {
  // A STOP after the address alone starts no write cycle. Positions still at -1 keep their old
  // content, so a partial page write changes just the bytes sent.
  if (state_ == State::Data && loaded_) {
    for (std::uint32_t i = 0; i < page_; ++i) {
      if (pending_[i] >= 0) memory_[pageBase_ + i] = static_cast<std::uint8_t>(pending_[i]);
    }
    busyUntil_ = clock_.now + clock_.Busy({kWriteCycle, kWriteCycle});
    ++writeCycles_;
  }
  loaded_ = false;
  state_ = State::Idle;
}

bool SimEeprom24::Write(std::uint8_t byte) {
  const std::uint32_t mask = form_.size - 1;
  switch (state_) {
    case State::BusyDeviceByte:
      // No acknowledge during the write cycle; what the master sends on is lost.
      state_ = OwnDeviceByte(byte) ? State::Refused : State::Idle;
      return false;
    case State::Refused:
    case State::Dropped:
      Drop();
      return false;
    case State::DeviceByte: {
      if (!OwnDeviceByte(byte)) {
        state_ = State::Idle;
        return false;
      }
      if (byte & 1) {
        state_ = State::Reading;
        return true;
      }
      const std::uint32_t block = (byte & form_.blockMask) >> 1;
      // The block bits of the device byte go above the address bytes: with one address byte and a
      // block of 1, building_ starts at 0x100.
      building_ = block << (8 * form_.addressBytes);
      wordBytes_ = 0;
      state_ = State::WordAddress;
      return true;
    }
    case State::WordAddress: {
      // The high address byte comes first: of two, the first is shifted by 8 and the second by 0.
      building_ |= std::uint32_t{byte} << (8 * (form_.addressBytes - 1 - wordBytes_));
      if (++wordBytes_ < form_.addressBytes) return true;
      const std::uint32_t address = building_ & mask;
      if (Refused(address)) {
        state_ = State::Idle;
        return false;
      }
      counter_ = address;
      pageBase_ = address / page_ * page_;
      std::fill(pending_.begin(), pending_.end(), -1);
      state_ = State::Data;
      return true;
    }
    case State::Data: {
      if (Refused(counter_)) {
        // The chip drops the whole sequence.
        loaded_ = false;
        state_ = State::Idle;
        return false;
      }
      pending_[counter_ - pageBase_] = byte;
      loaded_ = true;
      // The address wraps inside the page. With 16-byte pages and a start at 0x1E, the bytes go to
      // 0x1E, 0x1F and then 0x10.
      counter_ = pageBase_ + (counter_ - pageBase_ + 1) % page_;
      return true;
    }
    default:
      return false;
  }
}

std::uint8_t SimEeprom24::Read(bool ack) {
  if (state_ == State::Refused || state_ == State::Dropped) {
    Drop();
    return 0xFF;
  }
  if (state_ != State::Reading) return 0xFF;
  const std::uint8_t value = memory_[counter_];
  // Unlike writes, reads cross page borders and wrap at the end of the chip; the mask relies on
  // the size being a power of two.
  counter_ = (counter_ + 1) & (form_.size - 1);
  if (!ack) state_ = State::Idle;
  return value;
}

namespace {

// A 1.8 V part is built as its 3 V twin.
int TypeOf(const SimChipDesc& desc) { return EepromTypeIndex(ThreeVoltTwin(desc.family)); }

// The chip's size comes with its family; a page (0: the family's usual one) is a power of two
// of at most 256 bytes and no larger than the chip.
std::string Check(const SimChipDesc& desc, int lang) {
  const int type = TypeOf(desc);
  if (type < 0) return NoModelFor(desc.family, lang);
  const std::int64_t largest = std::min<std::int64_t>(256, EepromFormOf(static_cast<std::uint32_t>(type))->size);
  const std::int64_t page = desc.pageSize;
  // A power of two shares no bit with the number below it: 32 & 31 is 0 and passes, 24 & 23 is 16
  // and fails.
  if (page == 0 || (page > 0 && page <= largest && (page & (page - 1)) == 0)) return {};
  return ByLang(lang, "page size ", "размер страницы ") + std::to_string(page) +
         ByLang(lang, ", where a part of ", ", а у микросхем ") + desc.family +
         ByLang(lang, " has a power of two from 1 to ", " это степень двойки от 1 до ") + std::to_string(largest);
}

}  // namespace

void RegisterEepromSimChips(SimChipRegistry& registry) {
  registry.AddMaker(
      ChipBus::I2c,
      [](const SimChipDesc& desc, const SimClock& clock) {
        SimChip chip;
        chip.i2c = std::make_unique<SimEeprom24>(clock, static_cast<std::uint8_t>(TypeOf(desc)),
                                                 static_cast<std::uint32_t>(desc.pageSize));
        return chip;
      },
      Check);
  // Datasheet page sizes of the common parts of each size.
  constexpr std::uint32_t kPages[kEepromTypeCount] = {8,  8,  16,  16,  16,  32, 32,
                                                       64, 64, 128, 256, 256, 256};
  for (std::uint8_t t = 0; t < kEepromTypeCount; ++t) {
    const std::string family = EepromTypeIds[t];
    // Cuts the three-character prefix, so "ID_24C02" is listed as "24C02".
    registry.AddChip({family.substr(3), family, EepromFormOf(t)->size, kPages[t], 0, 1});
  }
}

}  // namespace fennark::sim

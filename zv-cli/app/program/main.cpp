#include <zv/cli/app/context.hpp>
#include <zv/cli/app/main.hpp>
#include <zv/cli/ble_voice/voice.hpp>
#include <zv/cli/program.hpp>

int main(int argc, char** argv) {
  // `ble session` reaches the voice commands through the maker its context holds.
  zv::cli::app::main::start_runtime(zv::cli::families(), argc, argv, [](zv::cli::app::Context& ctx) {
    ctx.set_voice(zv::cli::commands::ble::voice::make_voice_control);
  });
}

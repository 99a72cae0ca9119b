#include <zv/cli/app/main.hpp>
#include <zv/cli/ble_voice/voice.hpp>
#include <zv/cli/program.hpp>

int main(int argc, char** argv) {
  // `ble session` reaches the voice commands through the handler this installs.
  zv::cli::commands::ble::voice::install();
  zv::cli::main::start_runtime(zv::cli::families(), argc, argv);
}

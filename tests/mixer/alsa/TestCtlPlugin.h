#pragma once
// A control device for the tests: an alsa-lib external control plugin
// ("type zintra_test") whose elements are described in the alsa
// configuration, so that the ALSA mixer runs through the real alsa-lib control,
// hctl and simple-mixer code without a sound card.
//
//   ctl.NAME {
//     type zintra_test
//     card "KEY"          # the "hardware": instances with one key share values
//     controls [ "Master Playback Volume|int|2|0|87|60,55"
//                "Master Playback Switch|bool|2|1,1" ]
//   }
//
// The first open of a key creates its elements with the given start values;
// later opens in the process see (and change) the same values, and every
// change is announced to every open instance as a value event, as a kernel
// driver does. The functions below let a test look at the "hardware" and
// change it from outside.

extern "C" {

// Forgets every card key (the next open starts from the configured values).
void zintra_test_ctl_reset(void);
// One value of an element; 0 or a negative error code.
int zintra_test_ctl_get(const char* card, const char* element, unsigned channel, long* value);
// Changes one value as another program would, with the value event; 0 or a negative error code.
int zintra_test_ctl_set(const char* card, const char* element, unsigned channel, long value);
// Every element and its values, "name=v0,v1;" in configuration order ("" for an unknown key).
// Writes at most size-1 characters and a terminating NUL; returns the full length.
unsigned long zintra_test_ctl_dump(const char* card, char* out, unsigned long size);
// Number of value writes that came through alsa-lib for the key.
unsigned long zintra_test_ctl_writes(const char* card);
}

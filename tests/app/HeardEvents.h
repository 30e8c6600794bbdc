#pragma once
// A listener that keeps what the main window told it: each event's argument
// in a list of its kind, and every event in the order heard as one line
// ("<event>: <argument>", prefixed with the listener's name when it has one)
// in `order`, its own or one that several listeners share.

#include <string>
#include <utility>
#include <vector>

#include "app/FormEvents.h"

class HeardEvents : public mainwindow::TFormListener {
  std::vector<std::string> own_;  // the order heard, unless shared

 public:
  HeardEvents() : order(own_) {}
  HeardEvents(std::string listenerName, std::vector<std::string>& sharedOrder)
      : name(std::move(listenerName)), order(sharedOrder) {}
  HeardEvents(const HeardEvents&) = delete;
  HeardEvents& operator=(const HeardEvents&) = delete;

  void OnHelpAsked(const std::string& file) override { Keep(help, "help", file); }
  void OnDeviceError(const std::string& detail) override {
    Keep(deviceErrors, "device error", detail);
  }
  void OnMixerRecovered(const std::string& note) override {
    Keep(mixerNotes, "mixer recovered", note);
  }
  void OnMixerNotPrepared(const std::string& reason) override {
    Keep(mixerNotPrepared, "mixer not prepared", reason);
  }
  void OnDisplayed(const ImpedanceResult&) override { Count(displayed, "displayed"); }
  void OnPrecision() override { Count(precision, "precision"); }
  void OnBufferHandled() override { Count(buffers, "buffer"); }
  void OnCaptureEvent(const std::string& event) override { Keep(captureEvents, "capture", event); }
  void OnSaveFailed(const std::string& reason) override {
    Keep(saveFailures, "save failed", reason);
  }
  void OnCalibrationNotUsed(const std::string& reason) override {
    Keep(calibrationNotUsed, "calibration not used", reason);
  }

  std::string name;
  std::vector<std::string> help, deviceErrors, mixerNotes, mixerNotPrepared, captureEvents,
      saveFailures, calibrationNotUsed;
  int displayed = 0, precision = 0, buffers = 0;
  std::vector<std::string>& order;

 private:
  void Keep(std::vector<std::string>& list, const char* event, const std::string& argument) {
    list.push_back(argument);
    order.push_back(Prefix() + event + ": " + argument);
  }
  void Count(int& n, const char* event) {
    ++n;
    order.push_back(Prefix() + event);
  }
  std::string Prefix() const { return name.empty() ? std::string() : name + " "; }
};

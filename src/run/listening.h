// A caller's listener in the way of a presenter for as long as a program
// speaks: the events go to the listener, which passes each on to the
// presenter, or straight to the presenter where there is no listener.
#ifndef DRAVELOK_RUN_LISTENING_H_
#define DRAVELOK_RUN_LISTENING_H_

template <typename Events, typename Listener>
class Listening {
 public:
  Listening(Listener* listener, Events& presenter)
      : events(listener != nullptr ? static_cast<Events&>(*listener) : presenter), listener_(listener) {
    if (listener_ != nullptr) listener_->pass_on_to(&presenter);
  }
  ~Listening() {
    if (listener_ != nullptr) listener_->pass_on_to(nullptr);
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

  /// Where the program tells its events.
  Events& events;

 private:
  Listener* listener_;
};

#endif  // DRAVELOK_RUN_LISTENING_H_

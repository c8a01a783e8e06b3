import { useEffect, useRef } from "react";
import { listen } from "../bridge";

// Listens to a native event while the calling part is shown. Registration is
// asynchronous, so a part removed before it completes unlistens at once.
export function useBridgeEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let removed = false;
    let unlisten: (() => void) | null = null;
    listen<T>(event, (payload) => {
      if (!removed) latest.current(payload);
    }).then(
      (off) => {
        if (removed) off();
        else unlisten = off;
      },
      (e) => console.error(`Failed to listen to ${event}:`, e),
    );
    return () => {
      removed = true;
      unlisten?.();
    };
  }, [event]);
}

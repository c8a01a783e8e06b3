import { useEffect, useState } from "react";
import { initials } from "./signIn";

// A picture that cannot be loaded (an expired address, no network) falls back
// to the initials rather than a broken image.
export function Avatar({ name, image, size }: { name: string; image?: string; size: 28 | 32 }) {
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [image]);
  const style = { width: size, height: size };
  if (image && !broken) {
    return (
      <img
        className="avatar avatar-image"
        src={image}
        alt=""
        style={style}
        draggable={false}
        onError={() => setBroken(true)}
      />
    );
  }
  return (
    <span className="avatar avatar-initials" style={{ ...style, fontSize: size === 28 ? 10 : 11 }}>
      {initials(name)}
    </span>
  );
}

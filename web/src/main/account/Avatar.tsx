import { initials } from "./signIn";

export function Avatar({ name, image, size }: { name: string; image?: string; size: 28 | 32 }) {
  const style = { width: size, height: size };
  if (image) return <img className="avatar avatar-image" src={image} alt="" style={style} draggable={false} />;
  return (
    <span className="avatar avatar-initials" style={{ ...style, fontSize: size === 28 ? 10 : 11 }}>
      {initials(name)}
    </span>
  );
}

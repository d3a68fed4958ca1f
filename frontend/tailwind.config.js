/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      fontFamily: { sans: ["Inter", "system-ui", "sans-serif"] },
      keyframes: {
        gentleRotate: {
          "0%, 100%": { transform: "rotate(0deg) scale(1)" },
          "25%": { transform: "rotate(5deg) scale(1.05)" },
          "50%": { transform: "rotate(0deg) scale(1.1)" },
          "75%": { transform: "rotate(-5deg) scale(1.05)" },
        },
        indeterminate: {
          "0%": { left: "-30%", width: "30%" },
          "50%": { width: "60%" },
          "100%": { left: "100%", width: "30%" },
        },
      },
      animation: {
        gentleRotate: "gentleRotate 4s ease-in-out infinite",
        indeterminate: "indeterminate 1.6s ease-in-out infinite",
      },
    },
  },
  plugins: [],
};
